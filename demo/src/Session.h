#pragma once
// A small, private wrapper over Firebird's object-oriented API for the demo
// library, its generator and its tests: one attachment, one transaction at a
// time, statements whose parameters and results travel as text.
// Every engine failure becomes demodb::Error with the formatted status.

#include "demodb/Error.h"

#include <firebird/Interface.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demodb::detail {

// A parameter value. Text is converted by the engine to the parameter's
// type (numbers, dates); a blob parameter takes a blob id.
struct Value {
    enum class Kind { Null, Text, Blob };
    Kind kind = Kind::Null;
    std::string text;
    ISC_QUAD blob{};

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::string s) : kind(Kind::Text), text(std::move(s)) {}
    Value(const char *s) : kind(Kind::Text), text(s) {}
    Value(std::string_view s) : kind(Kind::Text), text(s) {}
    Value(long long v) : kind(Kind::Text), text(std::to_string(v)) {}
    Value(int v) : kind(Kind::Text), text(std::to_string(v)) {}
    static Value blobId(ISC_QUAD id)
    {
        Value v;
        v.kind = Kind::Blob;
        v.blob = id;
        return v;
    }
};

// A result cell: null, or the value as text in the connection's character
// set (blobs: their bytes).
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

struct CreateParams {
    int pageSize = 8192;
    bool forcedWrites = true;
};

// Turns a caught Firebird exception into demodb::Error.
[[noreturn]] void rethrow(const Firebird::FbException &e, const std::string &where,
                          const std::string &statement = {});

class Statement;

class Session {
public:
    // Creates a new database (default character set GBK, dialect 3, owned
    // by the connecting user) with the embedded engine and attaches to it.
    static Session create(const std::string &path, const CreateParams &params = {},
                          const char *connectionCharset = "UTF8");
    // Attaches to an existing database with the embedded engine; a given
    // `forcedWrites` switches the database's synchronous writes on or off.
    static Session attach(const std::string &path, const char *connectionCharset = "UTF8",
                          std::optional<bool> forcedWrites = std::nullopt);

    Session(Session &&other) noexcept;
    Session &operator=(Session &&other) noexcept;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session(); // rolls back an open transaction and detaches quietly

    const std::string &path() const { return m_path; }

    // Transactions: read-write snapshot, wait. execute/query start one when
    // none is active.
    void start();
    void commit();
    void rollback();
    bool inTransaction() const { return m_tra != nullptr; }

    void detach();
    void dropDatabase(); // detaches; the file is removed

    void execute(std::string_view sql, const std::vector<Value> &params = {});
    std::vector<Row> query(std::string_view sql, const std::vector<Value> &params = {});
    Statement prepare(std::string_view sql);

    ISC_QUAD createBlob(const void *data, std::size_t size);
    std::string readBlob(ISC_QUAD id);

    Firebird::IAttachment *attachment() const { return m_att; }
    Firebird::ITransaction *transaction();
    Firebird::ThrowStatusWrapper &status() { return *m_status; }

private:
    Session() = default;
    void release() noexcept;

    std::string m_path;
    Firebird::IAttachment *m_att = nullptr;
    Firebird::ITransaction *m_tra = nullptr;
    std::unique_ptr<Firebird::ThrowStatusWrapper> m_status;
};

// A prepared statement of a Session. Parameters are set from Values; every
// result column is delivered as text (or blob bytes).
class Statement {
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    // isc_info_sql_stmt_... of the statement.
    unsigned type() const { return m_type; }
    const std::string &sql() const { return m_sql; }

    void execute(const std::vector<Value> &params = {});
    std::vector<Row> query(const std::vector<Value> &params = {});
    std::vector<std::string> columnNames() const;

private:
    friend class Session;
    Statement(Session &session, std::string sql);
    void bind(const std::vector<Value> &params);
    void release() noexcept;

    Session *m_session = nullptr;
    std::string m_sql;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IMessageMetadata *m_in = nullptr;
    Firebird::IMessageMetadata *m_out = nullptr;
    std::vector<unsigned char> m_inBuf;
    std::vector<unsigned char> m_outBuf;
    unsigned m_type = 0;
};

} // namespace demodb::detail
