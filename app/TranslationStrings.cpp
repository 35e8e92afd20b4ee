/*
 * Reads a gettext catalogue line by line and collects the strings an interface would show.
 * ReadTranslationStrings gathers the keywords and strings of one entry in an Entry, and finish
 * turns that into results and clears it for the next. An entry has no end mark: it is closed by a
 * comment, msgctxt or msgid that follows a msgstr, or by the end of the text. The first malformed
 * line stops the reading with its number in the error.
 */
#include "TranslationStrings.h"

#include <optional>

namespace {

// The keyword a string belongs to. Context and IdPlural strings must be well formed too, but their
// text is dropped.
enum class Field { None, Context, Id, IdPlural, Str };

struct Entry {
    bool fuzzy = false;
    std::string id;
    int idLine = 0;
    std::vector<TranslationString> translations; // one per msgstr or msgstr[N]
    // The last keyword seen; a line that starts with a quote continues its string.
    Field current = Field::None;
    // Set by the first keyword, not by comments, so finish adds nothing for comments at the end of
    // a file.
    bool started = false;
};

// The text of a quoted string: "..." with C escapes. Nothing when it is not one.
std::optional<std::string> unquote(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    // The size test refuses a lone quote, which would otherwise count as both the opening and the
    // closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    text = text.substr(1, text.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"')
            return std::nullopt; // an unescaped quote inside
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash comes last when the closing quote was itself escaped, as in "a\", so the
        // string never ended.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

void finish(Entry& entry, std::vector<TranslationString>& strings)
{
    if (!entry.started)
        return;
    // The header entry describes the catalogue.
    if (!entry.id.empty()) {
        // One non-empty form makes the entry translated, and its empty forms are then left out:
        // msgstr[0] "Datei" with an empty msgstr[1] gives one string. The msgid stands in only
        // when all forms are empty or the entry is fuzzy.
        bool translated = false;
        for (const TranslationString& translation : entry.translations)
            translated |= !translation.text.empty();
        if (translated && !entry.fuzzy) {
            for (const TranslationString& translation : entry.translations)
                if (!translation.text.empty())
                    strings.push_back(translation);
        } else {
            strings.push_back({entry.idLine, entry.id});
        }
    }
    // Also clears fuzzy, so the mark does not carry over to the next entry.
    entry = Entry{};
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TranslationCatalogue ReadTranslationStrings(std::string_view fileText)
{
    TranslationCatalogue catalogue;
    Entry entry;
    int lineNumber = 0;
    // A UTF-8 byte order mark is no part of the first line.
    if (startsWith(fileText, "\xEF\xBB\xBF"))
        fileText.remove_prefix(3);
    while (!fileText.empty()) {
        const std::size_t end = fileText.find('\n');
        std::string_view line = fileText.substr(0, end);
        // A last line without a line break takes all that is left, which ends the loop.
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
        ++lineNumber;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Blank lines count for lineNumber but do not close an entry.
        if (line.empty() || line == "\r") {
            continue;
        }
        if (line[0] == '#') {
            // Comments before msgid belong to the next entry.
            if (entry.current == Field::Str)
                finish(entry, catalogue.strings);
            if (startsWith(line, "#,") && line.find("fuzzy") != std::string_view::npos)
                entry.fuzzy = true;
            continue;
        }
        // Returns a copy of the catalogue that still holds the strings of the entries finished so
        // far, so a caller has to look at error before using them.
        auto fail = [&](const std::string& what) {
            catalogue.error = std::to_string(lineNumber) + ": " + what;
            return catalogue;
        };
        std::string_view rest;
        Field field = Field::None;
        if (line[0] == '"') {
            if (entry.current == Field::None)
                return fail("a string that belongs to no keyword");
            rest = line;
            field = entry.current;
        } else {
            const std::size_t space = line.find_first_of(" \t");
            const std::string_view keyword = line.substr(0, space);
            // A keyword with nothing after it leaves rest empty, which unquote refuses below.
            rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
            if (keyword == "msgctxt" || keyword == "msgid") {
                // Only after a msgstr: the msgid that follows a msgctxt belongs to the same entry.
                if (entry.current == Field::Str)
                    finish(entry, catalogue.strings);
            }
            if (keyword == "msgctxt")
                field = Field::Context;
            else if (keyword == "msgid")
                field = Field::Id;
            else if (keyword == "msgid_plural")
                field = Field::IdPlural;
            else if (keyword == "msgstr" || (startsWith(keyword, "msgstr[") && keyword.back() == ']'))
                field = Field::Str;
            else
                return fail("unknown keyword \"" + std::string(keyword) + "\"");
            if (field == Field::Str) {
                if (entry.current != Field::Id && entry.current != Field::IdPlural && entry.current != Field::Str)
                    return fail("msgstr without msgid");
                // Each msgstr or msgstr[N] starts a translation with its own line number.
                // Continuation lines do not come here, so back() below is the form they continue.
                entry.translations.push_back({lineNumber, ""});
            }
            if (field == Field::Id)
                entry.idLine = lineNumber;
            entry.started = true;
            entry.current = field;
        }
        const std::optional<std::string> text = unquote(rest);
        if (!text)
            return fail("expected a string in double quotes");
        if (field == Field::Id)
            entry.id += *text;
        else if (field == Field::Str)
            entry.translations.back().text += *text;
    }
    // No later line closes the last entry.
    finish(entry, catalogue.strings);
    return catalogue;
}
