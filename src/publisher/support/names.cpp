/*
** Claiming output names (names.h).
*/
#include "publisher/support/names.h"

#include "publisher/book.h"
#include "publisher/support/text.h"
#include "publisher/write/outfolder.h"

namespace pub {

void NameClaims::Restart() {
  taken_.clear();
  claimed_.clear();
}

void NameClaims::Take(const std::string& name) { taken_.insert(Lower(name)); }

std::string NameClaims::Claim(const Book& book, const std::string& dir, const std::string& base,
                              const std::string& ext) {
  /* each stem remembers the last number it gave, so claiming is constant
     time per name however often one name comes back */
  std::string stem = Lower(dir + base + ext);
  int& last = claimed_[stem];
  for (int n = last + 1;; n++) {
    std::string name = dir + base;
    if (n > 1) {
      name += '-';
      name += std::to_string(n);
    }
    name += ext;
    bool input =
        book.flavor == Flavor::kOeb && book.flat && book.inputs.count(book.out_dir + "/" + name);
    /* files are written beside others only in Open eBook output: a name
       that exists there is not taken over, but for an earlier package's
       file that may stay as it is */
    bool on_disk = !book.place.write_root.empty() && !Lent(name) && !NameIsFree(book.place.write_root, name);
    if (!input && !on_disk && taken_.insert(Lower(name)).second) {
      last = n;
      return name;
    }
  }
}

}  // namespace pub
