// The strings a translated interface shows, read from a gettext catalogue
// (.po): each entry's msgstr (every plural form), or its msgid where the
// entry has no translation yet or is marked fuzzy (the interface then shows
// the msgid). The catalogue's header entry (msgid "") and obsolete entries
// (#~) are not strings of the interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TranslationString {
    int line = 0;     // where the shown string starts in the file, from 1
    std::string text; // UTF-8, escapes resolved
};

struct TranslationCatalogue {
    std::vector<TranslationString> strings;
    std::string error; // "LINE: what is wrong", empty when the file was read
};

TranslationCatalogue ReadTranslationStrings(std::string_view fileText);
