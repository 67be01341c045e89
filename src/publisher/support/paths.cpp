/*
** Paths and URLs of a book (paths.h): the rules that decide which files a
** book may embed and link, and under which names it writes them.
*/
#include "publisher/support/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "publisher/write/buildlog.h"
#include "publisher/support/ids.h"
#include "publisher/support/text.h"
#include "publisher/write/outfolder.h"

namespace pub {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

namespace {

/* An absolute path with its "." components and repeated slashes taken
   out, "" when it has a ".." component, ends in a slash (a folder, which
   a file of that name is not) or is not absolute. Every prefix of
   a real path (RealPath) is a folder, not a link, so when the result is a
   real path it names the same file as path. */
std::string WithoutDots(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.back() == '/') return "";
  std::string out;
  for (size_t i = 0; i < path.size();) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + i, end - i);
    if (part == "..") return "";
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = end + 1;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string SafeName(const std::string& raw) {
  std::string s;
  for (char c : raw) s.push_back(IsAlnum(c) || c == '-' || c == '_' || c == '.' ? c : '_');
  while (!s.empty() && s[0] == '.') s.erase(0, 1);
  return s.empty() ? "file" : s;
}

bool Inside(const std::string& path, const std::string& dir) {
  std::string root = dir == "/" ? "/" : dir + "/";
  return path.compare(0, root.size(), root) == 0;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out.push_back(char(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

namespace {

/* Whether href has, from offset at, "//" and an authority a reader can
   follow: optional user information, then a host name of non-empty labels
   (letters, digits, '-', '_' and non-ASCII for international names) or a
   bracketed IPv6 address, then an optional numeric port. "http://",
   "https:///x", "ftp://[user@]host/path" and "http://.." have none. */
bool HasValidAuthority(const std::string& href, size_t at) {
  if (href.compare(at, 2, "//") != 0) return false;
  size_t start = at + 2, end = href.find_first_of("/?#", start);
  std::string auth = href.substr(start, end == std::string::npos ? end : end - start);
  size_t atsign = auth.rfind('@');
  if (atsign != std::string::npos) {
    for (char c : auth.substr(0, atsign))
      if (!IsAlnum(c) && !strchr("-._~!$&'()*+,;=:%", c)) return false;
    auth = auth.substr(atsign + 1);
  }
  std::string host = auth, port;
  if (!auth.empty() && auth[0] == '[') {
    size_t close = auth.find(']');
    if (close == std::string::npos || close < 3) return false;
    for (char c : auth.substr(1, close - 1))
      if (HexValue(c) < 0 && c != ':' && c != '.') return false;
    if (close + 1 < auth.size() && auth[close + 1] != ':') return false;
    port = close + 1 < auth.size() ? auth.substr(close + 2) : "";
    host = "[]";
  } else if (size_t colon = auth.rfind(':'); colon != std::string::npos) {
    host = auth.substr(0, colon);
    port = auth.substr(colon + 1);
  }
  for (char c : port)
    if (!IsDigit(c)) return false;
  if (host == "[]") return true;
  if (host.empty() || host[0] == '.') return false;
  if (host.back() == '.') host.pop_back(); /* a fully qualified name */
  bool label = false;
  for (char c : host) {
    if (c == '.') {
      if (!label) return false;
      label = false;
    } else if (IsAlnum(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
      label = true;
    } else {
      return false;
    }
  }
  return label;
}

}  // namespace

std::string UrlScheme(const std::string& href) {
  if (href.empty() || !IsAlpha(href[0])) return "";
  for (size_t i = 1; i < href.size(); i++) {
    char c = href[i];
    if (c == ':') return Lower(href.substr(0, i));
    if (!IsAlnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return "";
}

std::string EscapeUrl(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < url.size(); i++) {
    unsigned char c = url[i];
    bool bad_pct =
        c == '%' && (i + 2 >= url.size() || HexValue(url[i + 1]) < 0 || HexValue(url[i + 2]) < 0);
    if (c <= 0x20 || c >= 0x7F || strchr("\"<>\\^`{|}", c) || bad_pct) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

Href ResolveHref(const Book& book, int doc, const std::string& raw) {
  Href h;
  std::string href = Trim(raw);
  std::string scheme = UrlScheme(href);
  if (scheme == "javascript") {
    h.why = "javascript: URL";
  } else if ((scheme == "http" || scheme == "https" || scheme == "ftp") &&
             !HasValidAuthority(href, scheme.size() + 1)) {
    h.why = "not a valid URL";
  } else if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp" ||
             scheme == "tel") {
    h.kind = Href::kExternal;
    h.url = EscapeUrl(href);
  } else if (!scheme.empty()) {
    h.why = LogQuote(scheme + ":") + " URLs are not followed";
  } else if (href.compare(0, 2, "//") == 0 && !HasValidAuthority(href, 0)) {
    h.why = "not a valid URL";
  } else if (href.compare(0, 2, "//") == 0) {
    h.kind = Href::kExternal;
    h.url = EscapeUrl("https:" + href);
  } else {
    size_t hash = href.find('#');
    std::string path = href.substr(0, std::min(hash, href.find('?')));
    std::string frag =
        hash == std::string::npos ? "" : SanitizeId(PercentDecode(href.substr(hash + 1)));
    if (path.empty()) {
      h.kind = Href::kDoc;
      h.doc = doc;
      h.fragment = frag;
      return h;
    }
    path = PercentDecode(path);
    std::string joined = path[0] == '/' ? path : book.docs[doc].dir() + "/" + path;
    /* most links lead to another source: spelled without "..", its path
       is the source's real path exactly when it names that file, and no
       system call is needed to tell */
    std::string real = WithoutDots(joined);
    auto it = book.doc_index.find(real);
    if (it == book.doc_index.end()) {
      real = RealPath(joined);
      it = book.doc_index.find(real);
    }
    if (real.empty()) {
      h.why = "no such file";
    } else if (it != book.doc_index.end()) {
      h.kind = Href::kDoc;
      h.doc = it->second;
      h.fragment = frag;
    } else {
      h.kind = Href::kFile;
      h.url = real;
    }
  }
  return h;
}

Href ResolveResource(const Book& book, int doc, const std::string& raw) {
  std::string ref = Trim(raw);
  if (UrlScheme(ref) != "file") return ResolveHref(book, doc, ref);
  /* file://host/path: only this machine's files, named by absolute path */
  std::string rest = ref.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    size_t slash = rest.find('/', 2);
    std::string host = Lower(rest.substr(2, slash == std::string::npos ? slash : slash - 2));
    rest = slash == std::string::npos ? "" : rest.substr(slash);
    if (!host.empty() && host != "localhost") {
      Href h;
      h.why = "file: URLs naming another host are not followed";
      return h;
    }
  }
  if (rest.empty() || rest[0] != '/') {
    Href h;
    h.why = "a file: URL must name an absolute path";
    return h;
  }
  return ResolveHref(book, doc, rest);
}

bool MayEmbed(const Book& book, const std::string& real_path, std::string* why) {
  struct stat st;
  if (stat(real_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "it is not a regular file";
    return false;
  }
  if (!book.resource_root.empty() && !Inside(real_path, book.resource_root)) {
    *why = "it lies outside the ResourceFolder \"" + book.resource_root + "\"";
    return false;
  }
  return true;
}

std::string RelativeHref(const std::string& from, const std::string& to) {
  size_t common = 0;
  for (size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; i++)
    if (from[i] == '/') common = i + 1;
  std::string up;
  for (size_t i = common; i < from.size(); i++)
    if (from[i] == '/') up += "../";
  return up + to.substr(common);
}

}  // namespace pub
