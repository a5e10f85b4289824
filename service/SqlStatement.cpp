/*
 * Wraps SQLite's prepare, bind, step and column calls and turns their error codes into exceptions.
 * The binders return the statement itself, so a temporary can be prepared, bound and run in one
 * expression and is finalized at its end. Columns may be read only after Step has returned true.
 */
#include "service/SqlStatement.h"

#include <stdexcept>

namespace service {

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : m_db(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
}

SqlStatement& SqlStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer need not live until
    // Step.
    if (sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        throw std::runtime_error(std::string("SQL bind failed: ") + sqlite3_errmsg(m_db));
    return *this;
}

SqlStatement& SqlStatement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        throw std::runtime_error(std::string("SQL bind failed: ") + sqlite3_errmsg(m_db));
    return *this;
}

SqlStatement& SqlStatement::BindNull(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        throw std::runtime_error(std::string("SQL bind failed: ") + sqlite3_errmsg(m_db));
    return *this;
}

bool SqlStatement::Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("SQL step failed: ") + sqlite3_errmsg(m_db));
}

void SqlStatement::Run() {
    while (Step()) {
    }
}

std::string SqlStatement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    // SQL NULL reads as an empty string; IsNull tells the two apart.
    if (!text) return {};
    // The byte count is asked for after the text, since fetching the text may convert the value
    // and change its length.
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

void SqlExec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before it is freed.
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("SQL failed: " + text);
    }
}

}  // namespace service
