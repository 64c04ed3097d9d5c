// SPDX-License-Identifier: MIT
#include "host/AppBusClient.h"

#include <Base/Utf8.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <dlfcn.h>

#include <unistd.h>

namespace pelmora {

namespace {

constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
// The daemon's own questions are answered at once; a daemon that does not must not hold the hook.
constexpr std::uint64_t kDaemonTimeoutUs = 2'000'000;

// sd-bus is opened on the first connection rather than linked: libsystemd and the libraries it
// brings bind all their symbols on loading, which every report, and every hook event that asks
// nothing of the running copy, would pay for.
#define PELMORA_SD_BUS_CALLS(X) \
    X(sd_bus_call, bus_call) \
    X(sd_bus_error_free, bus_error_free) \
    X(sd_bus_flush_close_unref, bus_flush_close_unref) \
    X(sd_bus_message_append, bus_message_append) \
    X(sd_bus_message_close_container, bus_message_close_container) \
    X(sd_bus_message_enter_container, bus_message_enter_container) \
    X(sd_bus_message_get_sender, bus_message_get_sender) \
    X(sd_bus_message_get_signature, bus_message_get_signature) \
    X(sd_bus_message_new_method_call, bus_message_new_method_call) \
    X(sd_bus_message_open_container, bus_message_open_container) \
    X(sd_bus_message_read, bus_message_read) \
    X(sd_bus_message_set_auto_start, bus_message_set_auto_start) \
    X(sd_bus_message_unref, bus_message_unref) \
    X(sd_bus_new, bus_new) \
    X(sd_bus_set_address, bus_set_address) \
    X(sd_bus_set_bus_client, bus_set_bus_client) \
    X(sd_bus_start, bus_start) \
    X(sd_bus_unref, bus_unref)

struct SdBus {
#define PELMORA_SD_BUS_MEMBER(full, name) decltype(&::full) name = nullptr;
    PELMORA_SD_BUS_CALLS(PELMORA_SD_BUS_MEMBER)
#undef PELMORA_SD_BUS_MEMBER
    bool loaded = false;
};

// The library's calls, looked up once; none loaded when the library or one of them is missing.
const SdBus& sd() {
    static const SdBus table = [] {
        SdBus found;
        void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return found;
        bool all = true;
#define PELMORA_SD_BUS_FIND(full, name)                                                                            \
    found.name = reinterpret_cast<decltype(&::full)>(::dlsym(library, #full));                                     \
    all = all && found.name != nullptr;
        PELMORA_SD_BUS_CALLS(PELMORA_SD_BUS_FIND)
#undef PELMORA_SD_BUS_FIND
        found.loaded = all;
        return found;
    }();
    return table;
}

struct MessageFree {
    void operator()(sd_bus_message* m) const { sd().bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageFree>;

struct ErrorFree {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorFree() { sd().bus_error_free(&error); }
};

// A D-Bus string: no NUL, and ill-formed UTF-8 shown as U+FFFD (as the Qt side sends it).
std::optional<std::string> busText(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    return base::makeValidUtf8(text);
}

// The bus daemon's answer to a method taking one name; none when it gave none.
Message askDaemon(sd_bus* bus, const char* method, const std::string& name) {
    sd_bus_message* raw = nullptr;
    if (sd().bus_message_new_method_call(bus, &raw, kDaemon, kDaemonPath, kDaemon, method) < 0)
        return nullptr;
    Message message(raw);
    if (sd().bus_message_append(message.get(), "s", name.c_str()) < 0)
        return nullptr;
    ErrorFree error;
    sd_bus_message* reply = nullptr;
    if (sd().bus_call(bus, message.get(), kDaemonTimeoutUs, &error.error, &reply) < 0)
        return nullptr;
    return Message(reply);
}

// The unique name of the connection that holds the name now; none when nobody does.
std::optional<std::string> ownerOf(sd_bus* bus, std::string_view name) {
    const Message reply = askDaemon(bus, "GetNameOwner", std::string(name));
    const char* owner = nullptr;
    if (!reply || sd().bus_message_read(reply.get(), "s", &owner) < 0 || !owner || !*owner)
        return std::nullopt;
    return std::string(owner);
}

std::optional<std::uint32_t> userOf(sd_bus* bus, const std::string& connection) {
    const Message reply = askDaemon(bus, "GetConnectionUnixUser", connection);
    std::uint32_t user = 0;
    if (!reply || sd().bus_message_read(reply.get(), "u", &user) < 0)
        return std::nullopt;
    return user;
}

} // namespace

std::optional<std::string> AppBusClient::sessionAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, error))
            return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

AppBusClient::AppBusClient() {
    if (auto address = sessionAddress())
        open(*address);
}

AppBusClient::AppBusClient(const std::string& address) { open(address); }

AppBusClient::~AppBusClient() {
    if (m_bus)
        sd().bus_flush_close_unref(m_bus);
}

void AppBusClient::open(const std::string& address) {
    if (!sd().loaded)
        return;
    sd_bus* bus = nullptr;
    if (sd().bus_new(&bus) < 0)
        return;
    if (sd().bus_set_address(bus, address.c_str()) < 0 || sd().bus_set_bus_client(bus, 1) < 0 ||
        sd().bus_start(bus) < 0) {
        sd().bus_unref(bus);
        return;
    }
    m_bus = bus;
}

std::optional<AppBus::Fields> AppBusClient::call(std::string_view name, const AppBus::Fields& fields,
                                                 std::chrono::milliseconds limit) {
    if (!m_bus)
        return std::nullopt;
    // Speak only to the connection that holds the name now, and only when it is this user's:
    // what a call carries is for the running copy alone, and only its answer counts.
    const auto owner = ownerOf(m_bus, AppBus::kName);
    if (!owner)
        return std::nullopt;
    const std::string& holder = *owner;
    const auto user = userOf(m_bus, holder);
    if (!user || *user != static_cast<std::uint32_t>(::getuid()))
        return std::nullopt;

    const auto callName = busText(name);
    if (!callName)
        return std::nullopt;
    sd_bus_message* raw = nullptr;
    if (sd().bus_message_new_method_call(m_bus, &raw, holder.c_str(), std::string(AppBus::kPath).c_str(),
                                       std::string(AppBus::kInterface).c_str(), "Call") < 0)
        return std::nullopt;
    Message message(raw);
    if (sd().bus_message_set_auto_start(message.get(), 0) < 0 ||
        sd().bus_message_append(message.get(), "s", callName->c_str()) < 0 ||
        sd().bus_message_open_container(message.get(), 'a', "{ss}") < 0)
        return std::nullopt;
    for (const auto& [key, value] : fields) {
        const auto k = busText(key);
        const auto v = busText(value);
        if (!k || !v || sd().bus_message_append(message.get(), "{ss}", k->c_str(), v->c_str()) < 0)
            return std::nullopt;
    }
    if (sd().bus_message_close_container(message.get()) < 0)
        return std::nullopt;

    const auto milliseconds = std::max<std::chrono::milliseconds::rep>(limit.count(), 1);
    ErrorFree error;
    sd_bus_message* replyRaw = nullptr;
    if (sd().bus_call(m_bus, message.get(), static_cast<std::uint64_t>(milliseconds) * 1000, &error.error, &replyRaw) < 0)
        return std::nullopt;
    Message reply(replyRaw);
    const char* sender = sd().bus_message_get_sender(reply.get());
    const char* signature = sd().bus_message_get_signature(reply.get(), 1);
    if (!sender || holder != sender || !signature || std::string_view(signature) != "a{ss}")
        return std::nullopt;
    if (sd().bus_message_enter_container(reply.get(), 'a', "{ss}") < 0)
        return std::nullopt;
    AppBus::Fields out;
    for (;;) {
        const char* key = nullptr;
        const char* value = nullptr;
        const int read = sd().bus_message_read(reply.get(), "{ss}", &key, &value);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        out.insert_or_assign(key, value);
    }
    return out;
}

} // namespace pelmora
