// FtpURL: where to and as whom, in one text.
#pragma once

#include "common/String.h"

namespace kqlib {

/// "ftp://user:password@host:port/path" (RFC 1738, section 3.2), each part after percent-decoding.
///
/// A plain value. Threads: one at a time. Errors: by result with a sentence.
struct FtpURL
{
    bool isImplicit = false; ///< "ftps": TLS from the first byte
    String user;             ///< empty: none was given
    String password;
    bool hasPassword = false;
    String host; ///< without the brackets of an IPv6 address
    USHORT port = 0;
    String path; ///< from the folder of the user on; with a leading "/" from the root on ("ftp://host//path")

    [[nodiscard]] bool Parse(const String& text, String& error);

private:
    bool xParseUser(const String& text, String& error);
    bool xParseHost(const String& text, String& error);
};

} // namespace kqlib
