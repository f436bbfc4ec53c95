#pragma once

#include <string>

namespace FONDA {

// JSON as people write it in configuration files, made strict for a parser that is not: comments (// and
// /* */) and trailing commas are blanked out with spaces, line ends kept, so positions in the parser's
// messages stay those of the file. Strings are left as they are; an unterminated comment is left for the
// parser to report.
class FJsonCommenti {
public:
    FJsonCommenti() = delete;

    static std::string Cancella(const std::string& testo);
};

} // namespace FONDA
