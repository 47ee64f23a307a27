#include "fetch/response.h"

#include <utility>

#include "fetch/cookies.h"
#include "fetch/transcode.h"
#include "text/extract.h"

namespace velmora {

namespace {

// The name=value pair of a Set-Cookie line: after "Set-Cookie:" (any case) up to
// the next ";", or to the end of the line for a cookie without attributes.
Text SetCookiePair(const Text& line) {
  constexpr const char* kMarker = "Set-Cookie:";
  int at = FindText(line, kMarker, 0, true);
  if (at == -1) return Text();
  int start = at + TextLength(kMarker);
  int end = FindText(line, ";", start, true);
  return TextMid(line, start, end == -1 ? TextLength(line) : end - start);
}

}  // namespace

Text ProcessResponse(const Text& headers, Bytes body, Text* cookies, Text& cookiesOut,
                     Text& locationOut) {
  cookiesOut = Text();
  for (const Text& line : SplitText(headers, "\r\n")) {
    // Both tests heed letter case and look anywhere in the line, so
    // "Content-Location:" counts and "set-cookie:" does not.
    if (FindText(line, "Location:") != -1) locationOut = ValueAfterColon(line);
    if (FindText(line, "Set-Cookie") != -1) cookiesOut += TrimSpaces(SetCookiePair(line)) + "; ";
  }
  cookiesOut = TextLeft(cookiesOut, TextLength(cookiesOut) - 2);
  if (cookies) MergeCookies(*cookies, cookiesOut);
  if (locationOut.empty()) locationOut = headers;

  int utf8InBody = FindBytes(body, TextToBytes("utf-8"));
  if ((utf8InBody >= 1 && utf8InBody <= 499) || FindText(headers, "utf-8", 0, true) != -1) {
    body = TranscodeBytes(body);
  }
  // The body's own buffer becomes the text (cut at its first zero byte): a page
  // is not copied on its way out.
  return Text(std::move(body.raw()));
}

}  // namespace velmora
