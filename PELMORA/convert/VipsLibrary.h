// SPDX-License-Identifier: MIT
#pragma once

// libvips, opened the first time a picture is read or written instead of at every start: it
// and the hundred libraries it pulls in took about half of each start of the program (the
// coding agents' hook starts it once per tool call). Include this after <vips/vips.h>, in a
// file compiled on its own (see pelmora_unity_exclusions): the calls below then go through the
// opened library, and fail as libvips does (an error status, no image) when it cannot be opened.

#include <vips/vips.h>

#define PELMORA_VIPS_CALLS(X)                                                                                        \
    X(init) X(version) X(error) X(error_clear) X(concurrency_set) X(foreign_find_load) X(image_new_from_file)         \
    X(autorot) X(colourspace) X(cast) X(image_hasalpha) X(copy) X(addalpha) X(array_double_newv) X(flatten)          \
    X(area_unref) X(pngsave_buffer) X(resize) X(embed) X(image_write_to_memory) X(magicksave) X(jpegsave)          \
    X(heifsave) X(pngsave) X(tiffsave) X(gifsave) X(jp2ksave) X(black) X(image_new_from_memory_copy)

namespace pelmora::vipslib {

struct Calls {
#define PELMORA_VIPS_MEMBER(name) decltype(&::vips_##name) name = nullptr;
    PELMORA_VIPS_CALLS(PELMORA_VIPS_MEMBER)
#undef PELMORA_VIPS_MEMBER
};

// The library's calls; where it could not be opened, calls that fail.
const Calls& calls();
// Whether the library was opened (opening it on the first ask).
bool available();

} // namespace pelmora::vipslib

#define vips_init (::pelmora::vipslib::calls().init)
#define vips_version (::pelmora::vipslib::calls().version)
#define vips_error (::pelmora::vipslib::calls().error)
#define vips_error_clear (::pelmora::vipslib::calls().error_clear)
#define vips_concurrency_set (::pelmora::vipslib::calls().concurrency_set)
#define vips_foreign_find_load (::pelmora::vipslib::calls().foreign_find_load)
#define vips_image_new_from_file (::pelmora::vipslib::calls().image_new_from_file)
#define vips_autorot (::pelmora::vipslib::calls().autorot)
#define vips_colourspace (::pelmora::vipslib::calls().colourspace)
#define vips_cast (::pelmora::vipslib::calls().cast)
#define vips_image_hasalpha (::pelmora::vipslib::calls().image_hasalpha)
#define vips_copy (::pelmora::vipslib::calls().copy)
#define vips_addalpha (::pelmora::vipslib::calls().addalpha)
#define vips_array_double_newv (::pelmora::vipslib::calls().array_double_newv)
#define vips_flatten (::pelmora::vipslib::calls().flatten)
#define vips_area_unref (::pelmora::vipslib::calls().area_unref)
#define vips_pngsave_buffer (::pelmora::vipslib::calls().pngsave_buffer)
#define vips_resize (::pelmora::vipslib::calls().resize)
#define vips_embed (::pelmora::vipslib::calls().embed)
#define vips_image_write_to_memory (::pelmora::vipslib::calls().image_write_to_memory)
#define vips_magicksave (::pelmora::vipslib::calls().magicksave)
#define vips_jpegsave (::pelmora::vipslib::calls().jpegsave)
#define vips_heifsave (::pelmora::vipslib::calls().heifsave)
#define vips_pngsave (::pelmora::vipslib::calls().pngsave)
#define vips_tiffsave (::pelmora::vipslib::calls().tiffsave)
#define vips_gifsave (::pelmora::vipslib::calls().gifsave)
#define vips_jp2ksave (::pelmora::vipslib::calls().jp2ksave)
#define vips_black (::pelmora::vipslib::calls().black)
#define vips_image_new_from_memory_copy (::pelmora::vipslib::calls().image_new_from_memory_copy)
