/*
** The output names a book has claimed, and those an earlier package lends
** it: unique without regard to case, claimed in constant time a name.
*/
#ifndef QV_PUBLISHER_NAMES_H
#define QV_PUBLISHER_NAMES_H

#include <map>
#include <set>
#include <string>

namespace pub {

struct Book;

class NameClaims {
 public:
  /* Forgets every name taken or claimed; the lent ones stay lent. */
  void Restart();
  /* Takes name as it is (a writer's fixed file), without regard to case. */
  void Take(const std::string& name);
  /* Claims the output name dir + base + ext (dir "" or ending in '/'), or
     base-2, base-3, ... when that is taken: names are unique in the book
     without regard to case, in a flat Open eBook layout never the path of
     one of the book's inputs, and never a file that exists under
     book.write_root unless it is lent. Records the name and returns it.
     The caller makes dir and base safe (SafeName). */
  std::string Claim(const Book& book, const std::string& dir, const std::string& base,
                    const std::string& ext);
  /* Lends name, a file under Book::write_root that an earlier package of
     ours holds: it may be claimed although it exists, when its bytes stay
     the same. */
  void Lend(const std::string& name) { lent_.insert(name); }
  bool Lent(const std::string& name) const { return lent_.count(name) != 0; }
  /* Takes back every name lent: the book is then named around every
     existing file. */
  void TakeBackLent() { lent_.clear(); }
  /* The names taken and claimed, in lower case. */
  const std::set<std::string>& taken() const { return taken_; }

 private:
  std::set<std::string> taken_;
  std::map<std::string, int> claimed_; /* stem -> the last number Claim gave */
  std::set<std::string> lent_;
};

}  // namespace pub

#endif /* QV_PUBLISHER_NAMES_H */
