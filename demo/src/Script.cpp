/*
 * Splits an SQL script into statements, giving each its kind and the line it starts on. run()
 * skips blanks and comments, scans to the current terminator and hands the text in between to
 * classify(), which records a statement, applies or ignores a client-side SET, or rejects the
 * command. The scanning methods share m_pos and m_line, so code that can pass a newline has to
 * move through advance(). SET TERM changes m_term for the text after it, so statements are
 * classified as they are found, not in a later pass.
 */
#include "demodb/Script.h"

#include <algorithm>
#include <cctype>

namespace demodb {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isIdentChar(char c)
{
    // Bytes from 0x80 up count as identifier characters, so a q after a multi-byte UTF-8 letter is
    // not taken for the start of a q'...' literal.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'
        || static_cast<unsigned char>(c) >= 0x80;
}

std::string upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::vector<std::string> words(std::string_view s)
{
    // Splits at blanks only. Quotes and comments stay in the words, so a comment inside a SET
    // command adds to its word count.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i]))
            ++i;
        std::size_t start = i;
        while (i < s.size() && !isSpace(s[i]))
            ++i;
        if (i > start)
            out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

class Splitter {
public:
    Splitter(std::string_view text, std::string_view name) : m_s(text), m_name(name) {}

    std::vector<ScriptStatement> run()
    {
        std::vector<ScriptStatement> out;
        for (;;) {
            skipBlanksAndComments();
            if (m_pos >= m_s.size())
                break;
            // Leading blanks and comments are already passed, so this is the line of the
            // statement's first character.
            const std::size_t start = m_pos;
            const int line = m_line;
            const bool terminated = scanToTerminator();
            std::string_view text = m_s.substr(start, m_pos - start);
            while (!text.empty() && isSpace(text.back()))
                text.remove_suffix(1);
            // Text left after the last terminator is an error, not an implied final statement.
            // Trailing blanks and comments are fine, as the loop ends above.
            if (!terminated)
                fail(line, "statement is not terminated by \"" + m_term + "\"");
            // This step comes before classify(), which may replace m_term: for "SET TERM ^^ ;" it
            // must pass the one character of ";", not the two of "^^". A lone terminator gives
            // empty text, dropped here because classify() reads the first word unchecked.
            m_pos += m_term.size();
            if (!text.empty())
                classify(std::string(text), line, out);
        }
        return out;
    }

private:
    [[noreturn]] void fail(int line, const std::string &message) const
    {
        throw Error(message, std::string(m_name) + ":" + std::to_string(line));
    }

    bool startsWith(std::string_view what) const
    {
        // Near the end of the script fewer characters are compared and simply do not match. m_pos
        // must not exceed the script's size, or compare() throws.
        return m_s.compare(m_pos, what.size(), what) == 0;
    }

    void advance(std::size_t n = 1)
    {
        for (std::size_t i = 0; i < n && m_pos < m_s.size(); ++i, ++m_pos)
            if (m_s[m_pos] == '\n')
                ++m_line;
    }

    void skipLineComment()
    {
        // Stops on the newline without passing it, so a later advance() counts the line.
        while (m_pos < m_s.size() && m_s[m_pos] != '\n')
            ++m_pos;
    }

    void skipBlockComment()
    {
        const int line = m_line;
        advance(2);
        while (m_pos < m_s.size() && !startsWith("*/"))
            advance();
        if (m_pos >= m_s.size())
            fail(line, "comment is not closed by \"*/\"");
        advance(2);
    }

    // A quoted literal or identifier with the quote doubled inside it.
    void skipQuoted(char quote)
    {
        const int line = m_line;
        advance();
        for (;;) {
            if (m_pos >= m_s.size())
                fail(line, quote == '"' ? "quoted identifier is not closed" : "string literal is not closed");
            if (m_s[m_pos] == quote) {
                // In 'it''s' the pair in the middle is passed as a whole and the scan goes on; a
                // quote without a twin ends the literal.
                if (m_pos + 1 < m_s.size() && m_s[m_pos + 1] == quote) {
                    advance(2);
                    continue;
                }
                advance();
                return;
            }
            advance();
        }
    }

    // q'<literal>' with a delimiter of the caller's choosing.
    void skipAlternativeQuoted()
    {
        const int line = m_line;
        // Passes the q and the quote; the next character is the delimiter. q'{it's}' ends at }'
        // and the quote inside is plain text.
        advance(2);
        if (m_pos >= m_s.size())
            fail(line, "string literal is not closed");
        const char open = m_s[m_pos];
        char close = open;
        switch (open) {
        case '(': close = ')'; break;
        case '[': close = ']'; break;
        case '{': close = '}'; break;
        case '<': close = '>'; break;
        default: break;
        }
        advance();
        for (;;) {
            if (m_pos + 1 >= m_s.size())
                fail(line, "string literal is not closed");
            if (m_s[m_pos] == close && m_s[m_pos + 1] == '\'') {
                advance(2);
                return;
            }
            advance();
        }
    }

    void skipBlanksAndComments()
    {
        while (m_pos < m_s.size()) {
            if (isSpace(m_s[m_pos]))
                advance();
            else if (startsWith("--"))
                skipLineComment();
            else if (startsWith("/*"))
                skipBlockComment();
            else
                return;
        }
    }

    // Moves to the next terminator outside literals and comments; false
    // when the text ends first.
    bool scanToTerminator()
    {
        while (m_pos < m_s.size()) {
            const char c = m_s[m_pos];
            // Comments and literals are tested before the terminator, so a ";" inside them does
            // not end the statement.
            if (startsWith("--"))
                skipLineComment();
            else if (startsWith("/*"))
                skipBlockComment();
            else if (c == '\'' || c == '"')
                skipQuoted(c);
            else if ((c == 'q' || c == 'Q') && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '\''
                     && (m_pos == 0 || !isIdentChar(m_s[m_pos - 1])))
                skipAlternativeQuoted();
            else if (startsWith(m_term))
                return true;
            else
                advance();
        }
        return false;
    }

    void classify(std::string text, int line, std::vector<ScriptStatement> &out)
    {
        const std::vector<std::string> w = words(text);
        const std::string first = upper(w[0]);
        const std::string second = w.size() > 1 ? upper(w[1]) : std::string();

        if (first == "SET") {
            if (second == "TERM" || second == "TERMINATOR") {
                // The terminator is not part of the text, so "SET TERM ^ ;" arrives as the three
                // words SET, TERM and ^.
                if (w.size() != 3)
                    fail(line, "SET TERM needs exactly one new terminator");
                m_term = w[2];
                return;
            }
            if (second == "NAMES") {
                std::string cs = w.size() > 2 ? upper(w[2]) : std::string();
                // Quotes are dropped, so 'utf8' and UTF8 both pass. A missing name stays empty and
                // is refused.
                cs.erase(std::remove(cs.begin(), cs.end(), '\''), cs.end());
                if (cs != "UTF8" && cs != "UTF-8")
                    fail(line, "scripts are read as UTF-8; SET NAMES " + (w.size() > 2 ? w[2] : std::string())
                                   + " is not supported");
                return;
            }
            if (second == "SQL") {
                if (w.size() != 4 || upper(w[2]) != "DIALECT" || w[3] != "3")
                    fail(line, "only SQL dialect 3 is supported");
                return;
            }
            if (second == "GENERATOR" || second == "STATISTICS") {
                // These two change the database itself, so they are kept as SQL.
                out.push_back({ScriptStatement::Kind::Sql, std::move(text), line});
                return;
            }
            if (second == "TRANSACTION")
                fail(line, "SET TRANSACTION is not supported; every part of the script runs in a "
                           "read-write snapshot transaction");
            return; // isql's own settings: SET ECHO, SET AUTODDL, SET LIST ...
        }
        if (first == "COMMIT") {
            // COMMIT RETAIN gets this kind too, as later words are not looked at.
            out.push_back({ScriptStatement::Kind::Commit, std::move(text), line});
            return;
        }
        if (first == "ROLLBACK") {
            // ROLLBACK TO a savepoint undoes just part of the transaction, so it counts as
            // ordinary SQL.
            const bool toSavepoint = std::any_of(w.begin() + 1, w.end(),
                                                 [](const std::string &x) { return upper(x) == "TO"; });
            out.push_back({toSavepoint ? ScriptStatement::Kind::Sql : ScriptStatement::Kind::Rollback,
                           std::move(text), line});
            return;
        }
        if ((first == "CREATE" || first == "DROP") && (second == "DATABASE" || second == "SCHEMA"))
            fail(line, first + " " + second + " is not supported: the script runs on an existing database");
        static const char *const isqlCommands[] = {
            "CONNECT", "INPUT", "OUTPUT", "SHOW", "QUIT", "EXIT", "EDIT", "HELP",
            "SHELL", "BLOBDUMP", "BLOBVIEW", "ADD", "COPY",
        };
        // Just the first word is compared, so ALTER TABLE ... ADD passes while a statement
        // beginning with ADD is refused.
        for (const char *cmd : isqlCommands)
            if (first == cmd)
                fail(line, "isql command " + first + " is not supported");
        out.push_back({ScriptStatement::Kind::Sql, std::move(text), line});
    }

    std::string_view m_s;
    std::string_view m_name;
    // Never empty, since words() yields no empty word; an empty terminator would match at every
    // position.
    std::string m_term = ";";
    std::size_t m_pos = 0;
    int m_line = 1;
};

} // namespace

std::vector<ScriptStatement> splitScript(std::string_view script, std::string_view scriptName)
{
    return Splitter(script, scriptName).run();
}

} // namespace demodb
