// Tests of URLs.
#include "hosts/ftpclient/FtpURL.h"

#include <gtest/gtest.h>

namespace kqlib {
namespace {

FtpURL Parse(const char* text)
{
    FtpURL url;
    String error;
    EXPECT_TRUE(url.Parse(text, error)) << text << ": " << error.c_str();
    return url;
}

TEST(FtpURL, Parse_EveryPart)
{
    const FtpURL url = Parse("ftp://ann:a%40b@example.org:2121/dir/a%20b");
    EXPECT_FALSE(url.isImplicit);
    EXPECT_EQ(url.user, "ann");
    EXPECT_TRUE(url.hasPassword);
    EXPECT_EQ(url.password, "a@b");
    EXPECT_EQ(url.host, "example.org");
    EXPECT_EQ(url.port, 2121);
    EXPECT_EQ(url.path, "dir/a b");
}

TEST(FtpURL, Parse_PartsMissing_Defaults)
{
    EXPECT_EQ(Parse("ftp://h").port, 21);
    EXPECT_EQ(Parse("ftps://h").port, 990);
    EXPECT_TRUE(Parse("FTPS://h").isImplicit);
    EXPECT_EQ(Parse("ftp://h").path, "");
    EXPECT_EQ(Parse("ftp://h/").path, "");
    EXPECT_EQ(Parse("ftp://h//etc").path, "/etc");
    EXPECT_EQ(Parse("ftp://h/%2Fetc").path, "/etc");
    EXPECT_EQ(Parse("ftp://u@h").user, "u");
    EXPECT_FALSE(Parse("ftp://u@h").hasPassword);
    EXPECT_EQ(Parse("ftp://u:@h").password, "");
    EXPECT_EQ(Parse("ftp://u:a@b@h").password, "a@b");
    EXPECT_EQ(Parse("ftp://[::1]:22/x").host, "::1");
    EXPECT_EQ(Parse("ftp://[::1]:22/x").port, 22);
    EXPECT_EQ(Parse("ftp://[::1]/x").port, 21);
}

TEST(FtpURL, Parse_Wrong_Refused)
{
    FtpURL url;
    String error;
    for (const char* text :
         {"", "h", "http://h/", "ftp:/h", "ftp://", "ftp:///p", "ftp://h:", "ftp://h:0", "ftp://h:65536", "ftp://h:x/",
          "ftp://@h", "ftp://h/%4", "ftp://h/%zz", "ftp://h/%0D%0ADELE%20x", "ftp://h/%00", "ftp://u%0A@h",
          "ftp://u:p%0D@h", "ftp://[::1]x/", "ftp://h\r\n/"})
    {
        error.clear();
        EXPECT_FALSE(url.Parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
} // namespace kqlib
