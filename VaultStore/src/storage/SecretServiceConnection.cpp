/*
 * Makes libsecret's asynchronous Secret Service calls blocking. Each call starts on a private main
 * context that the constructor pushes as the thread default. State::wait then runs that context
 * until onReady stores a referenced result. An optional deadline cancels the shared cancellable,
 * and a call cut off that way reports notAvailable. Every operation reuses the service opened by
 * the constructor, along with the same context and cancellable. GError outcomes become
 * KeyStoreError statuses through statusFor. The context is pushed in the constructor and popped in
 * State's destructor, and GLib's thread-default stack is per thread.
 */
#include "storage/SecretServiceConnection.hpp"

#include "vaultstore/storage/KeyStoreError.hpp"

#include <libsecret/secret.h>

#include <utility>
#include <vector>

namespace vaultstore::detail {

namespace {

/// Owns one GObject reference.
template <typename T>
struct ObjectRef {
    // The wrapper is not copyable, so each wrapped reference is dropped exactly once.
    T* pointer = nullptr;
    ObjectRef() = default;
    explicit ObjectRef(T* p) : pointer(p) {}
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() {
        if (pointer != nullptr) g_object_unref(pointer);
    }
};

struct ErrorRef {
    // Filled through out() by a *_finish call and freed on scope exit.
    GError* error = nullptr;
    ErrorRef() = default;
    ErrorRef(const ErrorRef&) = delete;
    ErrorRef& operator=(const ErrorRef&) = delete;
    ~ErrorRef() {
        if (error != nullptr) g_error_free(error);
    }
    GError** out() { return &error; }
};

/// The status for a failure of the service, the bus, or a prompt.
std::int32_t statusFor(const GError* error, bool timedOut) {
    // Checked first because a deadline works by cancelling, and a cancellation would otherwise
    // read as userCanceled.
    if (timedOut) return KeyStoreError::notAvailable;
    if (error == nullptr) return KeyStoreError::internalError;
    if (error->domain == SECRET_ERROR) {
        // A locked collection or item means the user must unlock it; every other libsecret error
        // is internal.
        return error->code == SECRET_ERROR_IS_LOCKED ? KeyStoreError::interactionNotAllowed
                                                     : KeyStoreError::internalError;
    }
    if (error->domain == G_IO_ERROR) {
        // libsecret reports a dismissed prompt as a cancellation.
        if (error->code == G_IO_ERROR_CANCELLED) return KeyStoreError::userCanceled;
        // Closed or refused connections and a missing endpoint mean the service cannot be reached.
        if (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_CLOSED ||
            error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED) {
            return KeyStoreError::notAvailable;
        }
        return KeyStoreError::internalError;
    }
    if (error->domain == G_DBUS_ERROR) {
        // Errors that mean no owner or no reply on the bus, a service that could not be started,
        // or an unknown method, object or interface all count as a missing service. Any other
        // D-Bus error is internal.
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            case G_DBUS_ERROR_UNKNOWN_METHOD:
            case G_DBUS_ERROR_UNKNOWN_OBJECT:
            case G_DBUS_ERROR_UNKNOWN_INTERFACE:
                return KeyStoreError::notAvailable;
            default:
                return KeyStoreError::internalError;
        }
    }
    return KeyStoreError::internalError;
}

// Takes its own reference to the result and writes it through `data`. The non-null pointer ends
// wait's loop, and the caller's ObjectRef drops that reference.
void onReady(GObject*, GAsyncResult* result, gpointer data) {
    *static_cast<GAsyncResult**>(data) = static_cast<GAsyncResult*>(g_object_ref(result));
}

}  // namespace

// Holds the context, cancellable, optional deadline and service shared by all calls on this
// connection.
struct SecretServiceConnection::State {
    GMainContext* context = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* deadline = nullptr;
    bool timedOut = false;
    SecretService* service = nullptr;

    /// Runs the main context until the operation started with `pending` as its data reports.
    /// The deadline cancels the operation, which then reports promptly, so nothing is ever
    /// left running on the context when it goes away.
    GAsyncResult* wait(GAsyncResult*& pending) {
        while (pending == nullptr) g_main_context_iteration(context, TRUE);
        // Blocks in the context until the pending pointer is set; nothing else ends the loop.
        return pending;
    }

    // timedOut is passed along so a deadline failure maps to notAvailable.
    [[noreturn]] void fail(const GError* error) const {
        throw KeyStoreError::unexpectedStatus(statusFor(error, timedOut));
    }

    // timedOut is set before the cancel so statusFor sees it. Returning G_SOURCE_REMOVE makes the
    // deadline fire at most once.
    static gboolean onDeadline(gpointer data) {
        auto* state = static_cast<State*>(data);
        state->timedOut = true;
        g_cancellable_cancel(state->cancellable);
        return G_SOURCE_REMOVE;
    }

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The deadline is destroyed before anything else goes, so it cannot fire with a dangling
    // State. The context is popped before its last reference is dropped.
    ~State() {
        if (service != nullptr) g_object_unref(service);
        if (deadline != nullptr) {
            g_source_destroy(deadline);
            g_source_unref(deadline);
        }
        // Let anything the closing queued on our context run before the context goes.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_object_unref(cancellable);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
};

namespace {

/// The attribute table libsecret takes; it borrows the strings of `attributes`.
GHashTable* attributeTable(const SecretAttributes& attributes) {
    // No free functions are given, so the table only borrows the strings and is valid only while
    // `attributes` lives.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : attributes.values) {
        g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
    return table;
}

struct Schema {
    SecretSchema* schema;
    // Declares each attribute name as a string type for a schema named after
    // attributes.schemaName.
    explicit Schema(const SecretAttributes& attributes) {
        // Every attribute is a string; the schema's name is stored with the item and matched.
        SecretSchemaAttributeType string = SECRET_SCHEMA_ATTRIBUTE_STRING;
        GHashTable* types = g_hash_table_new(g_str_hash, g_str_equal);
        for (const auto& entry : attributes.values) {
            g_hash_table_insert(types, const_cast<char*>(entry.first.c_str()), GINT_TO_POINTER(string));
        }
        schema = secret_schema_newv(attributes.schemaName.c_str(), SECRET_SCHEMA_NONE, types);
        g_hash_table_unref(types);
    }
    ~Schema() { secret_schema_unref(schema); }
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;
};

struct Table {
    GHashTable* table;
    explicit Table(GHashTable* t) : table(t) {}
    ~Table() { g_hash_table_unref(table); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

// Drops the list and each item's reference; an empty list is a null pointer.
void freeItems(GList* items) {
    g_list_free_full(items, g_object_unref);
}

}  // namespace

// The context is made and pushed first so libsecret dispatches its callbacks there. The deadline,
// attached to the same context, can fire only while wait runs it. timeLimit is in milliseconds.
SecretServiceConnection::SecretServiceConnection(std::optional<std::chrono::milliseconds> timeLimit)
    : state_(std::make_unique<State>()) {
    state_->context = g_main_context_new();
    g_main_context_push_thread_default(state_->context);
    state_->cancellable = g_cancellable_new();
    if (timeLimit) {
        state_->deadline = g_timeout_source_new(static_cast<guint>(timeLimit->count()));
        g_source_set_callback(state_->deadline, State::onDeadline, state_.get(), nullptr);
        g_source_attach(state_->deadline, state_->context);
    }

    // On a throw below, the state's destructor releases whatever was made.
    GAsyncResult* opened = nullptr;
    secret_service_open(secret_service_get_type(), nullptr, SECRET_SERVICE_NONE, state_->cancellable, onReady, &opened);
    ObjectRef<GAsyncResult> openedRef(state_->wait(opened));
    ErrorRef error;
    state_->service = secret_service_open_finish(opened, error.out());
    // No bus, no connection, or a bus that would not answer in time: no service.
    if (state_->service == nullptr) throw KeyStoreError::unexpectedStatus(KeyStoreError::notAvailable);
    // The session bus connection is shared within the process; losing the bus must make
    // the next operation fail with its code, not end the program.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(reinterpret_cast<GDBusProxy*>(state_->service)),
                                        FALSE);
}

// Defined here, where State is complete, so the unique_ptr can destroy it.
SecretServiceConnection::~SecretServiceConnection() = default;

// Only the first matching item counts. Its secret is read only when asked for and the item is
// unlocked. For example, loadSecret=true with an unlocked item but no value throws internalError
// after the list is freed, while loadSecret=false never throws for that.
SecretLookup SecretServiceConnection::search(const SecretAttributes& attributes, bool unlock, bool loadSecret) {
    Schema schema(attributes);
    Table table(attributeTable(attributes));
    int flags = SECRET_SEARCH_NONE;
    if (unlock) flags |= SECRET_SEARCH_UNLOCK;
    if (loadSecret) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GAsyncResult* done = nullptr;
    secret_service_search(state_->service, schema.schema, table.table, static_cast<SecretSearchFlags>(flags),
                          state_->cancellable, onReady, &done);
    ObjectRef<GAsyncResult> doneRef(state_->wait(done));
    ErrorRef error;
    GList* items = secret_service_search_finish(state_->service, done, error.out());
    if (error.error != nullptr) state_->fail(error.error);

    SecretLookup lookup;
    // No match returns with found false.
    if (items == nullptr) return lookup;
    auto* item = static_cast<SecretItem*>(items->data);
    lookup.found = true;
    lookup.locked = secret_item_get_locked(item) != FALSE;
    if (loadSecret && !lookup.locked) {
        SecretValue* value = secret_item_get_secret(item);
        if (value != nullptr) {
            gsize length = 0;
            const gchar* data = secret_value_get(value, &length);
            lookup.secret = davivived::toSecureBytes(
                davivived::ByteView(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)));
            secret_value_unref(value);
        }
    }
    freeItems(items);
    if (loadSecret && !lookup.locked && !lookup.secret) {
        throw KeyStoreError::unexpectedStatus(KeyStoreError::internalError);
    }
    return lookup;
}

// The value is built from an explicit length, so bytes with embedded zeros are kept whole. It goes
// into the default collection under `label`.
void SecretServiceConnection::store(const SecretAttributes& attributes, const std::string& label,
                                    davivived::ByteView bytes) {
    Schema schema(attributes);
    Table table(attributeTable(attributes));
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                          static_cast<gssize>(bytes.size()), "application/octet-stream");
    GAsyncResult* done = nullptr;
    secret_service_store(state_->service, schema.schema, table.table, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                         state_->cancellable, onReady, &done);
    secret_value_unref(value);
    ObjectRef<GAsyncResult> doneRef(state_->wait(done));
    ErrorRef error;
    if (!secret_service_store_finish(state_->service, done, error.out())) state_->fail(error.error);
}

void SecretServiceConnection::clear(const SecretAttributes& attributes) {
    Schema schema(attributes);
    Table table(attributeTable(attributes));
    GAsyncResult* done = nullptr;
    secret_service_clear(state_->service, schema.schema, table.table, state_->cancellable, onReady, &done);
    ObjectRef<GAsyncResult> doneRef(state_->wait(done));
    ErrorRef error;
    // FALSE without an error means nothing matched, which is success here.
    if (!secret_service_clear_finish(state_->service, done, error.out()) && error.error != nullptr) {
        state_->fail(error.error);
    }
}

// First resolves the default alias to a collection, then locks it. The one-element list lives on
// the stack. lock_finish returns how many objects were locked, so a count below 1 fails, and with
// no GError it fails as internalError.
void SecretServiceConnection::lockDefaultCollection() {
    GAsyncResult* found = nullptr;
    secret_collection_for_alias(state_->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, state_->cancellable,
                                onReady, &found);
    ObjectRef<GAsyncResult> foundRef(state_->wait(found));
    ErrorRef error;
    SecretCollection* collection = secret_collection_for_alias_finish(found, error.out());
    if (collection == nullptr) state_->fail(error.error);
    ObjectRef<SecretCollection> collectionRef(collection);
    GList objects{collection, nullptr, nullptr};
    GAsyncResult* locked = nullptr;
    secret_service_lock(state_->service, &objects, state_->cancellable, onReady, &locked);
    ObjectRef<GAsyncResult> lockedRef(state_->wait(locked));
    if (secret_service_lock_finish(state_->service, locked, nullptr, error.out()) < 1) state_->fail(error.error);
}

// Copies the attributes of the first match into a sorted map without loading any secret; with no
// match the map is empty.
std::map<std::string, std::string> SecretServiceConnection::attributesOfFirst(const SecretAttributes& attributes) {
    Schema schema(attributes);
    Table table(attributeTable(attributes));
    GAsyncResult* done = nullptr;
    secret_service_search(state_->service, schema.schema, table.table, SECRET_SEARCH_NONE, state_->cancellable, onReady,
                          &done);
    ObjectRef<GAsyncResult> doneRef(state_->wait(done));
    ErrorRef error;
    GList* items = secret_service_search_finish(state_->service, done, error.out());
    if (error.error != nullptr) state_->fail(error.error);
    std::map<std::string, std::string> result;
    if (items != nullptr) {
        GHashTable* found = secret_item_get_attributes(static_cast<SecretItem*>(items->data));
        GHashTableIter iterator;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iterator, found);
        while (g_hash_table_iter_next(&iterator, &key, &value)) {
            result.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
        }
        g_hash_table_unref(found);
    }
    freeItems(items);
    return result;
}

}  // namespace vaultstore::detail
