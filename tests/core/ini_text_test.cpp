#include "platform/ini_text.h"

#include <gtest/gtest.h>

using kelta::platform::ini::getValue;
using kelta::platform::ini::setValue;

TEST(IniText, ReadsWithProfileRules) {
    const std::string content =
        "; a comment\r\n"
        "[Other]\r\n"
        "lblport=1111\r\n"
        "[GENERAL]\r\n"
        "  LBLPORT =  3051  \r\n"
        "lbldb=\"C:\\DATA\\X.FDB\"\r\n"
        "lbluser='sysdba'\r\n"
        "lblserver=\"unbalanced\r\n"
        "lbldll=\r\n"
        "blanks=    \r\n"
        "lblport=9999\r\n";
    struct Case {
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"lblport", "3051"},               // section and key without regard to case, blanks trimmed, first wins
        {"lbldb", "C:\\DATA\\X.FDB"},      // one pair of double quotes removed
        {"LblUser", "sysdba"},             // single quotes too
        {"lblserver", "\"unbalanced"},     // a lone quote stays
        {"lbldll", ""},                    // present but empty
        {"blanks", ""},                    // only blanks reads empty
        {"missing", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(getValue(content, "general", c.key, 2047), c.expected) << c.key;
    EXPECT_EQ(getValue(content, "nosuch", "lblport", 2047), std::nullopt);
}

TEST(IniText, CutsLongValues) {
    std::string content = "[general]\nk=" + std::string(3000, 'x') + "\n";
    EXPECT_EQ(getValue(content, "general", "k", 2047)->size(), 2047u);
}

TEST(IniText, WritesIntoEmptyContentWithCrLf) {
    EXPECT_EQ(setValue("", "general", "lblserver", "localhost"), "[general]\r\nlblserver=localhost\r\n");
}

TEST(IniText, ReplacesKeyWhereItStandsAndKeepsEverythingElse) {
    const std::string content =
        "; kept\n[general]\nlbluser=old\n# note\nlblport=3050\n\n[tail]\nlbluser=other\n";
    EXPECT_EQ(setValue(content, "GENERAL", "lbluser", "new"),
              "; kept\n[general]\nlbluser=new\n# note\nlblport=3050\n\n[tail]\nlbluser=other\n");
}

TEST(IniText, AddsNewKeyAfterLastKeyOfSection) {
    const std::string content = "[general]\r\nlbluser=a\r\n\r\n[tail]\r\nx=1";
    EXPECT_EQ(setValue(content, "general", "lblport", "3050"),
              "[general]\r\nlbluser=a\r\nlblport=3050\r\n\r\n[tail]\r\nx=1");
    // A last line without its line ending gets one before the new key.
    EXPECT_EQ(setValue("[general]\nx=1", "general", "y", "2"), "[general]\nx=1\ny=2\n");
    // A missing section is added at the end, after a line ending.
    EXPECT_EQ(setValue("[a]\nx=1", "general", "y", "2"), "[a]\nx=1\n[general]\ny=2\n");
}
