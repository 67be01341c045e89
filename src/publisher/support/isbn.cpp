/*
** ISBNs (isbn.h).
*/
#include "publisher/support/isbn.h"

#include "publisher/support/text.h"

namespace pub {
namespace {

/* ISBN-10: weights 10..1, the last digit may be X (10); sum divisible by 11. */
bool Isbn10Ok(const std::string& d, std::string* why) {
  int sum = 0;
  // The caller must pass exactly 10 characters, as the length is not checked here.
  for (int i = 0; i < 10; i++) {
    int value;
    if (IsDigit(d[i])) {
      value = d[i] - '0';
    } else if (i == 9 && (d[i] == 'X' || d[i] == 'x')) {
      value = 10;
    } else {
      *why = "holds a character that is neither a digit nor a final X";
      return false;
    }
    // For 0306406152 the sum is 27+42+24+24+3+10+2 = 132, which is 12 times 11, so it passes.
    sum += (10 - i) * value;
  }
  if (sum % 11 != 0) *why = "has a wrong check digit";
  return sum % 11 == 0;
}

/* ISBN-13: prefix 978 or 979, weights 1 and 3 alternating; sum divisible by 10. */
bool Isbn13Ok(const std::string& d, std::string* why) {
  int sum = 0;
  for (int i = 0; i < 13; i++) {
    if (!IsDigit(d[i])) {
      *why = "holds a character that is not a digit";
      return false;
    }
    // For 9780306406157 the sum is 100, so it passes.
    sum += (i % 2 == 0 ? 1 : 3) * (d[i] - '0');
  }
  // Tested after the loop, so a stray character is reported before a wrong prefix, and a wrong
  // prefix before a wrong check digit.
  if (d.compare(0, 3, "978") != 0 && d.compare(0, 3, "979") != 0) {
    *why = "does not begin with 978 or 979";
    return false;
  }
  if (sum % 10 != 0) *why = "has a wrong check digit";
  return sum % 10 == 0;
}

}  // namespace

std::string IsbnDigits(const std::string& isbn) {
  std::string out;
  // Other characters are kept, so they count towards the length and are refused by the digit
  // checks.
  for (char c : isbn)
    if (c != '-' && c != ' ') out.push_back(c == 'x' ? 'X' : c);
  return out;
}

bool IsValidIsbn(const std::string& isbn, std::string* error) {
  std::string digits = IsbnDigits(isbn);
  std::string why;
  bool ok = false;
  // The length without hyphens and spaces picks the rule, and guarantees the indexes both checks
  // use.
  if (digits.size() == 10) {
    ok = Isbn10Ok(digits, &why);
  } else if (digits.size() == 13) {
    ok = Isbn13Ok(digits, &why);
  } else {
    why = "does not have 10 or 13 digits";
  }
  // On success *error keeps whatever it held.
  if (!ok && error != nullptr) *error = why;
  return ok;
}

}  // namespace pub
