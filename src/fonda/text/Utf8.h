#pragma once

#include <QtGlobal>

namespace FONDA::RENDER {

// A continuation byte (10xxxxxx): the middle or end of a character, never its start.
inline bool Utf8Seguito(char b)
{
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

// How many of the n bytes at dati end on a whole UTF-8 character: a sequence begun in the last three
// bytes and still short of its length is left out, for the bytes that follow. Whatever cannot become a
// character (bad bytes, a run of continuation bytes) counts as whole: the decoder turns it into U+FFFD.
//
// A reader that decodes chunk by chunk keeps the rest for the next chunk and decodes each whole part in
// one call, so that a character or a bad sequence split between chunks reads as the same bytes in one
// would (Qt's stateful decoder loses the byte after a bad sequence cut between two calls).
qsizetype Utf8Interi(const char* dati, qsizetype n);

} // namespace FONDA::RENDER
