/*
 * Checks that offline nicknames take a four-digit number from the login's SHA-256 digest. The
 * English template is used only for the language code exactly en and the Russian one otherwise,
 * and offline_nickname_for_login alone maps two logins to 1042.
 */
#include "account/nickname.h"

#include <gtest/gtest.h>

#include "account/account_profile.h"

namespace varnis {
namespace {

TEST(Nickname, NumberComesFromTheLoginsDigest) {
    // SHA-256("Ann") begins 17 23: (0x17 * 256 + 0x23) % 9000 + 1000 = 6923.
    EXPECT_EQ(generate_offline_nickname("Ann", "en"), "Varni #6923");
    EXPECT_EQ(generate_offline_nickname("Ann", "ru"), "Мервилан #6923");
    // The login's case changes the digest, and so the number.
    EXPECT_EQ(generate_offline_nickname("ann", "en"), "Varni #1833");
}

TEST(Nickname, EnglishTemplateOnlyForExactlyEn) {
    for (const char* lang : {"ru", "EN", "en-US", "", "de"}) {
        EXPECT_EQ(generate_offline_nickname("Ann", lang), "Мервилан #6923") << lang;
    }
}

TEST(Nickname, LoginsThatKeepTheNumber1042) {
    // Their digests alone would give other numbers.
    EXPECT_EQ(generate_offline_nickname("1042", "en"), "Varni #9557");
    EXPECT_EQ(generate_offline_nickname(kPlaceholderLogin, "en"), "Varni #6876");

    for (const std::string_view login : {std::string_view("1042"), kPlaceholderLogin}) {
        EXPECT_EQ(offline_nickname_for_login(login, "en"), "Varni #1042") << login;
        EXPECT_EQ(offline_nickname_for_login(login, "ru"), "Мервилан #1042") << login;
        EXPECT_EQ(offline_nickname_for_login(login, "EN"), "Мервилан #1042") << login;
    }
    EXPECT_EQ(offline_nickname_for_login("Ann", "en"), "Varni #6923");
    // Only an exact match is mapped: with a leading zero the login gets the plain digest number.
    EXPECT_EQ(offline_nickname_for_login("01042", "en"), generate_offline_nickname("01042", "en"));
}

TEST(Nickname, PlaceholderAccountCarriesTheRussianTemplateWith1042) {
    EXPECT_EQ(AccountProfile{}.nickname, offline_nickname_for_login(kPlaceholderLogin, "ru"));
}

} // namespace
} // namespace varnis
