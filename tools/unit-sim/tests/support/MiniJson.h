#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{
/** A strict little JSON reader, enough to check the unit's state datagrams
    the way a real JSON parser would see them.

    A value type; no shared state.
*/
class MiniJson
{
public:
    enum class Type
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };

    Type type = Type::null;
    bool boolean = false;
    double number = 0.0;
    bool isInteger = false;    // a number written without fraction or exponent
    std::string text;
    std::vector<MiniJson> items;
    std::map<std::string, MiniJson> members;

    /** Parses one value after optional white space. Text after it is
        ignored when allowTrailing is set (as the plug-in's parser does),
        otherwise only white space may follow. */
    static std::optional<MiniJson> parse (const std::string& source, bool allowTrailing = false);

    const MiniJson* member (const std::string& name) const;
};
} // namespace testsupport
