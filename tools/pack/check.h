// kestrel-pack check: the three show files of a folder, checked as the show
// will use them.
#pragma once

#include <ostream>
#include <string>

namespace pack {

// Prints each problem as "FILE:LINE:COLUMN: what is wrong, and what to do"
// (pictures as "kestrel.dat:NN-Name:", the module as "kestrel.s3m:order N:")
// to `out`; returns 0 when the show will show the files as meant, else 1.
int Check(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace pack
