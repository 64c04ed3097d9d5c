// SPDX-License-Identifier: MIT
#include "host/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace pelmora {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.pelmora.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

struct TableFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, TableFree>;

Attributes attributes(const std::string& service, const std::string& account) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
    return table;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error)
            g_error_free(error);
    }
};

struct ObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct ValueFree {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueFree>;

Value valueOf(std::string_view bytes) {
    return Value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                  "application/octet-stream"));
}

// Without a session bus to reach, GLib would start one of its own for the X display (its
// autolaunch), blocking the caller meanwhile; there is then no keyring of the person's to use.
bool sessionBusKnown() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return *address != '\0';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

std::unique_ptr<SecretService, ObjectFree> openService() {
    if (!sessionBusKnown())
        return nullptr;
    ErrorHolder error;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    return std::unique_ptr<SecretService, ObjectFree>(service);
}

} // namespace

base::Result<std::string, KeychainStatus> SecretServiceKeychain::find(std::string_view service,
                                                                     std::string_view account) const {
    return read(service, account, true);
}

base::Result<std::string, KeychainStatus> SecretServiceKeychain::findWithoutAsking(std::string_view service,
                                                                                  std::string_view account) const {
    return read(service, account, false);
}

base::Result<std::string, KeychainStatus> SecretServiceKeychain::read(std::string_view service,
                                                                     std::string_view account,
                                                                     bool mayUnlock) const {
    std::lock_guard lock(m_mutex);
    auto connection = openService();
    if (!connection)
        return base::Failure{KeychainStatus::failed};
    auto table = attributes(std::string(service), std::string(account));
    ErrorHolder error;
    // A locked item is unlocked (the service may ask the person) rather than taken for a missing
    // one: an owner told "missing" would write a new item over the one it could not see. Without
    // asking, a locked item is a failure, never a missing one.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | (mayUnlock ? SECRET_SEARCH_UNLOCK : 0));
    GList* items = secret_service_search_sync(connection.get(), schema(), table.get(), flags, nullptr, &error.error);
    if (error.error)
        return base::Failure{KeychainStatus::failed};
    if (!items)
        return base::Failure{KeychainStatus::itemNotFound};
    auto* item = SECRET_ITEM(items->data);
    Value value(secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item));
    g_list_free_full(items, g_object_unref);
    if (!value)
        return base::Failure{KeychainStatus::failed};
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return std::string(data, length);
}

bool SecretServiceKeychain::exists(std::string_view service, std::string_view account) const {
    std::lock_guard lock(m_mutex);
    auto connection = openService();
    if (!connection)
        return false;
    auto table = attributes(std::string(service), std::string(account));
    ErrorHolder error;
    // Locked items are listed too; nothing is unlocked and no secret is read.
    GList* items =
        secret_service_search_sync(connection.get(), schema(), table.get(), SECRET_SEARCH_ALL, nullptr, &error.error);
    const bool found = !error.error && items;
    if (items)
        g_list_free_full(items, g_object_unref);
    return found;
}

KeychainStatus SecretServiceKeychain::update(std::string_view service, std::string_view account,
                                             std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    auto connection = openService();
    if (!connection)
        return KeychainStatus::failed;
    auto table = attributes(std::string(service), std::string(account));
    ErrorHolder error;
    GList* items = secret_service_search_sync(
        connection.get(), schema(), table.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
        &error.error);
    if (error.error)
        return KeychainStatus::failed;
    if (!items)
        return KeychainStatus::itemNotFound;
    auto value = valueOf(bytes);
    KeychainStatus status = KeychainStatus::success;
    for (GList* item = items; item; item = item->next) {
        ErrorHolder failure;
        if (!secret_item_set_secret_sync(SECRET_ITEM(item->data), value.get(), nullptr,
                                         &failure.error))
            status = KeychainStatus::failed;
    }
    g_list_free_full(items, g_object_unref);
    return status;
}

KeychainStatus SecretServiceKeychain::add(std::string_view service, std::string_view account,
                                          std::string_view bytes) {
    return addLabelled(service, account, bytes, std::string(service) + " (" + std::string(account) + ")");
}

KeychainStatus SecretServiceKeychain::addLabelled(std::string_view service, std::string_view account,
                                                  std::string_view bytes, std::string_view labelText) {
    std::lock_guard lock(m_mutex);
    const std::string serviceText(service);
    const std::string accountText(account);
    auto table = attributes(serviceText, accountText);
    {
        auto connection = openService();
        if (!connection)
            return KeychainStatus::failed;
        ErrorHolder error;
        GList* items = secret_service_search_sync(connection.get(), schema(), table.get(),
                                                  SECRET_SEARCH_NONE, nullptr, &error.error);
        if (error.error)
            return KeychainStatus::failed;
        if (items) {
            g_list_free_full(items, g_object_unref);
            return KeychainStatus::duplicateItem;
        }
    }
    const std::string label(labelText);
    auto value = valueOf(bytes);
    ErrorHolder error;
    const bool stored = secret_password_storev_binary_sync(schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                                           label.c_str(), value.get(), nullptr,
                                                           &error.error);
    return stored && !error.error ? KeychainStatus::success : KeychainStatus::failed;
}

KeychainStatus SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(m_mutex);
    if (!sessionBusKnown())
        return KeychainStatus::failed;
    auto table = attributes(std::string(service), std::string(account));
    ErrorHolder error;
    const bool removed = secret_password_clearv_sync(schema(), table.get(), nullptr, &error.error);
    if (error.error)
        return KeychainStatus::failed;
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

bool SecretServiceKeychain::reachable() const {
    std::lock_guard lock(m_mutex);
    return openService() != nullptr;
}

} // namespace pelmora
