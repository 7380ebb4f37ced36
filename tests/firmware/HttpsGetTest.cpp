// Where a redirect leads: its Location read against the address that answered,
// and only ever to an https address.
#include "firmware/HttpsGet.h"

#include <gtest/gtest.h>

using namespace zelvik;

TEST (HttpsGet, ARedirectLeadsOnlyToAnHttpsAddress)
{
    const juce::String from = "https://fw.example:8443/dir/sub/firmware.xml?x=1#top";

    const struct
    {
        const char* location;
        const char* target; // "" : not followed
    } cases[] = {
        { "https://other.example/a.xml", "https://other.example/a.xml" },
        { "HTTPS://other.example/a.xml", "https://other.example/a.xml" },
        { "  https://other.example/a.xml#frag ", "https://other.example/a.xml" },
        { "//other.example/a.xml", "https://other.example/a.xml" },
        { "/a/./b/../c.xml?y=2", "https://fw.example:8443/a/c.xml?y=2" },
        { "c.xml", "https://fw.example:8443/dir/sub/c.xml" },
        { "../c.xml", "https://fw.example:8443/dir/c.xml" },
        { "../../../../c.xml", "https://fw.example:8443/c.xml" },
        { "./", "https://fw.example:8443/dir/sub/" },
        { "?y=2", "https://fw.example:8443/dir/sub/firmware.xml?y=2" },
        { "http://127.0.0.1:8080/a.xml", "" },
        { "HTTP://fw.example/a.xml", "" },
        { "ftp://fw.example/a.xml", "" },
        { "file:///etc/passwd", "" },
        { "https:", "" },
        { "https:/a.xml", "" },
        { "", "" },
        { "   ", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.location);
        EXPECT_EQ (httpsRedirectTarget (from, c.location), c.target);
    }

    // From a plain-HTTP address a relative redirect stays plain, so it is not followed.
    EXPECT_EQ (httpsRedirectTarget ("http://127.0.0.1:8080/firmware.xml", "/a.xml"), "");
    EXPECT_EQ (httpsRedirectTarget ("http://127.0.0.1:8080/firmware.xml", "//fw.example/a.xml"), "");
    EXPECT_EQ (httpsRedirectTarget ("http://127.0.0.1:8080/firmware.xml", "https://fw.example/a.xml"),
               "https://fw.example/a.xml");
    // An address without a path.
    EXPECT_EQ (httpsRedirectTarget ("https://fw.example", "a.xml"), "https://fw.example/a.xml");
    EXPECT_EQ (httpsRedirectTarget ("https://fw.example?q", "?r"), "https://fw.example/?r");
}
