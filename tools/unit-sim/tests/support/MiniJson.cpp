/*
 * A recursive-descent JSON reader over a borrowed string. Reader keeps only a position into the
 * source. value dispatches on the first non-space character, and containers call value again one
 * level deeper. Each routine returns false at the first character it cannot accept, and parse
 * turns that into an empty optional, discarding the partly filled tree. The source only has to
 * outlive the single parse call.
 */
#include "MiniJson.h"

#include <cctype>
#include <cstdlib>

namespace testsupport
{
namespace
{
class Reader
{
public:
    explicit Reader (const std::string& sourceText) : source (sourceText) {}

    void skipSpace()
    {
        while (position < source.size() && std::isspace (static_cast<unsigned char> (source[position])))
            ++position;
    }

    bool atEnd() const { return position >= source.size(); }

    bool value (MiniJson& out, int depth)
    {
        // The depth cap bounds the recursion. An array nested 66 deep is rejected, because its
        // innermost opening bracket is read at depth 65.
        if (depth > 64)
            return false;
        skipSpace();
        if (atEnd())
            return false;

        const char c = source[position];
        if (c == '{')
            return object (out, depth);
        if (c == '[')
            return array (out, depth);
        if (c == '"')
        {
            out.type = MiniJson::Type::string;
            return string (out.text);
        }
        if (literal ("true"))
        {
            out.type = MiniJson::Type::boolean;
            out.boolean = true;
            return true;
        }
        if (literal ("false"))
        {
            out.type = MiniJson::Type::boolean;
            return true;
        }
        if (literal ("null"))
            return true;
        // Anything else, including a bare word, is tried as a number and fails there.
        return number (out);
    }

private:
    bool literal (const char* word)
    {
        const std::string text (word);
        // literal matches a prefix only. "trueX" consumes true, and the X then fails in the
        // caller, or is ignored at top level with allowTrailing.
        if (source.compare (position, text.size(), text) != 0)
            return false;
        position += text.size();
        return true;
    }

    bool string (std::string& out)
    {
        ++position;
        // Escapes are not decoded: the backslash is dropped and the next character is copied as
        // is. So \" keeps the string open and \n yields the letter n.
        while (position < source.size() && source[position] != '"')
        {
            if (source[position] == '\\')
                ++position;
            if (position < source.size())
                out += source[position++];
        }
        if (atEnd())
            return false;
        ++position;
        return true;
    }

    bool number (MiniJson& out)
    {
        const auto start = position;
        if (position < source.size() && source[position] == '-')
            ++position;
        bool digits = false;
        bool integer = true;
        // Only characters that can belong to a number are collected. A sign counts only after the
        // first character, so "+1" stops at once and fails for lack of digits.
        while (position < source.size())
        {
            const char c = source[position];
            if (std::isdigit (static_cast<unsigned char> (c)))
                digits = true;
            else if (c == '.' || c == 'e' || c == 'E' || ((c == '+' || c == '-') && position > start))
                integer = false;
            else
                break;
            ++position;
        }
        if (! digits)
            return false;
        const auto text = source.substr (start, position - start);
        char* end = nullptr;
        out.number = std::strtod (text.c_str(), &end);
        // strtod must consume the whole collected text, which rejects shapes the loop let through,
        // such as "1.2.3" or "1e".
        if (end == nullptr || *end != '\0')
            return false;
        out.type = MiniJson::Type::number;
        out.isInteger = integer;
        return true;
    }

    bool array (MiniJson& out, int depth)
    {
        out.type = MiniJson::Type::array;
        ++position;
        skipSpace();
        if (position < source.size() && source[position] == ']')
        {
            ++position;
            return true;
        }
        for (;;)
        {
            MiniJson item;
            if (! value (item, depth + 1))
                return false;
            out.items.push_back (std::move (item));
            skipSpace();
            if (atEnd())
                return false;
            if (source[position] == ']')
            {
                ++position;
                return true;
            }
            // Anything other than a comma or the closing bracket fails. In [1,] the ] after the
            // comma fails in the next value call.
            if (source[position++] != ',')
                return false;
        }
    }

    bool object (MiniJson& out, int depth)
    {
        out.type = MiniJson::Type::object;
        ++position;
        skipSpace();
        if (position < source.size() && source[position] == '}')
        {
            ++position;
            return true;
        }
        for (;;)
        {
            skipSpace();
            std::string name;
            if (atEnd() || source[position] != '"' || ! string (name))
                return false;
            skipSpace();
            if (atEnd() || source[position++] != ':')
                return false;
            MiniJson item;
            if (! value (item, depth + 1))
                return false;
            // A repeated name keeps the last value given for it.
            out.members[name] = std::move (item);
            skipSpace();
            if (atEnd())
                return false;
            if (source[position] == '}')
            {
                ++position;
                return true;
            }
            if (source[position++] != ',')
                return false;
        }
    }

    const std::string& source;
    std::size_t position = 0;
};
} // namespace

std::optional<MiniJson> MiniJson::parse (const std::string& source, bool allowTrailing)
{
    Reader reader (source);
    MiniJson result;
    if (! reader.value (result, 0))
        return std::nullopt;
    reader.skipSpace();
    // With allowTrailing only the first value counts, so "{} junk" parses as an empty object.
    if (! allowTrailing && ! reader.atEnd())
        return std::nullopt;
    return result;
}

const MiniJson* MiniJson::member (const std::string& name) const
{
    auto it = members.find (name);
    // The pointer stays valid while this value lives and the member is not erased.
    return it == members.end() ? nullptr : &it->second;
}
} // namespace testsupport
