/*
** Build-time generator of the language table (languages.h): reads the ISO
** 639-3 and ISO 639-2 lists of Debian's iso-codes (JSON) and writes their
** codes and names as sorted C++ arrays, so that the engine needs no data
** file at run time. Usage: languages_gen iso_639-3.json iso_639-2.json OUT
*/
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Entry = std::map<std::string, std::string>;

/* Appends code point cp to out as UTF-8. */
void PutUtf8(unsigned cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

/* The JSON string that starts at text[*i] (a quote); *i ends after it. */
std::string ReadString(const std::string& text, size_t* i) {
  std::string s;
  for (++*i; *i < text.size() && text[*i] != '"'; ++*i) {
    char c = text[*i];
    if (c != '\\' || *i + 1 >= text.size()) {
      s.push_back(c);
      continue;
    }
    char e = text[++*i];
    if (e == 'u' && *i + 4 < text.size()) {
      PutUtf8(unsigned(std::stoul(text.substr(*i + 1, 4), nullptr, 16)), &s);
      *i += 4;
    } else {
      s.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
    }
  }
  ++*i;
  return s;
}

/* The objects of the file's one list: each a map of its string members.
   The files are a single object holding a list of flat objects (depth 3). */
bool ReadEntries(const char* path, std::vector<Entry>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  int depth = 0;
  std::string key;
  bool want_value = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      std::string s = ReadString(text, &i);
      if (depth == 3 && want_value)
        out->back()[key] = s;
      else if (depth == 3)
        key = s;
      want_value = false;
      continue;
    }
    if (c == '{' || c == '[') {
      if (++depth == 3) out->emplace_back();
    } else if (c == '}' || c == ']') {
      depth--;
    } else if (c == ':') {
      want_value = true;
    }
    i++;
  }
  return depth == 0;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

/* A C++ string literal of s. */
std::string Literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20 || c >= 0x80) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\%03o", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: languages_gen iso_639-3.json iso_639-2.json OUT\n");
    return 2;
  }
  std::vector<std::string> codes;
  std::map<std::string, std::string> names; /* lower-case name -> preferred code */
  for (int f = 1; f <= 2; f++) {
    std::vector<Entry> entries;
    if (!ReadEntries(argv[f], &entries) || entries.empty()) {
      fprintf(stderr, "languages_gen: cannot read %s\n", argv[f]);
      return 1;
    }
    for (Entry& e : entries) {
      const std::string& a3 = e["alpha_3"];
      if (a3.size() == 7 && a3[3] == '-') { /* a range reserved for local use: qaa-qtz */
        for (char b = a3[1]; b <= a3[5]; b++)
          for (char c = 'a'; c <= 'z'; c++) codes.push_back(std::string(1, a3[0]) + b + c);
        continue;
      }
      for (const char* k : {"alpha_2", "alpha_3", "bibliographic"})
        if (!e[k].empty()) codes.push_back(Lower(e[k]));
      std::string code = Lower(e["alpha_2"].empty() ? a3 : e["alpha_2"]);
      if (code.empty()) continue;
      for (const char* k : {"name", "common_name"}) {
        /* ISO 639-2 gives alternatives as "Spanish; Castilian" */
        std::string list = e[k] + ";";
        for (size_t p = 0, semi; (semi = list.find(';', p)) != std::string::npos; p = semi + 1) {
          std::string n = list.substr(p, semi - p);
          while (!n.empty() && n.front() == ' ') n.erase(0, 1);
          while (!n.empty() && n.back() == ' ') n.pop_back();
          /* a name with a two-letter code wins over one without */
          auto it = names.find(Lower(n));
          if (!n.empty() && (it == names.end() || (it->second.size() == 3 && code.size() == 2)))
            names[Lower(n)] = code;
        }
      }
    }
  }
  if (codes.empty() || names.empty()) {
    fprintf(stderr, "languages_gen: no language found\n");
    return 1;
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  std::ofstream out(argv[3], std::ios::binary);
  out << "/* Generated by languages_gen from Debian's iso-codes: do not edit. */\n";
  out << "static const char* const kCodes[] = {\n";
  for (const std::string& c : codes) out << "  " << Literal(c) << ",\n";
  out << "};\n\nstatic const LanguageName kNames[] = {\n";
  for (const auto& [n, c] : names) out << "  {" << Literal(n) << ", " << Literal(c) << "},\n";
  out << "};\n";
  return out.good() ? 0 : 1;
}
