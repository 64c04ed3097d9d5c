// SPDX-License-Identifier: MIT
// Not through VipsLibrary.h's names: this file binds them.
#include <vips/vips.h>

#include "convert/VipsLibrary.h"

#undef vips_init
#undef vips_version

#include <dlfcn.h>

#include <type_traits>

// The calls' types carry the sentinel attribute of libvips's declarations, which a template
// argument cannot keep; the stand-ins are never called with options anyway.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace pelmora::vipslib {

namespace {

// What a call of the library gives when the library is missing: an error status or no result.
template <typename R> R failed() {
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_same_v<R, int>)
        return -1;
    else
        return R{};
}

template <typename F> struct Failing;
template <typename R, typename... A> struct Failing<R (*)(A...)> {
    static R call(A...) { return failed<R>(); }
};
template <typename R, typename... A> struct Failing<R (*)(A..., ...)> {
    static R call(A..., ...) { return failed<R>(); }
};

Calls open() {
    Calls calls;
#define PELMORA_VIPS_FAIL(name) calls.name = &Failing<decltype(calls.name)>::call;
    PELMORA_VIPS_CALLS(PELMORA_VIPS_FAIL)
#undef PELMORA_VIPS_FAIL
    void* library = ::dlopen(PELMORA_VIPS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return calls;
    Calls found;
    bool complete = true;
#define PELMORA_VIPS_FIND(name)                                                                                       \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, "vips_" #name));                           \
    complete = complete && found.name;
    PELMORA_VIPS_CALLS(PELMORA_VIPS_FIND)
#undef PELMORA_VIPS_FIND
    // A library without one of the calls is not the one this was built for: none is used.
    return complete ? found : calls;
}

} // namespace

const Calls& calls() {
    static const Calls opened = open();
    return opened;
}

bool available() { return calls().init != &Failing<decltype(Calls::init)>::call; }

} // namespace pelmora::vipslib
