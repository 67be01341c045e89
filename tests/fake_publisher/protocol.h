/*
** The protocol of the fake publisher: the two classes quorvane drives under
** the engine's ProgIDs, what each member takes, the lines of the call log
** and the switches read from the environment. Both fakes follow it: posix.cpp
** (on the layer's dispatch helper) and windows.cpp (an in-process server with
** a hand-written IDispatch). Names are ASCII, widened where an API wants them.
*/
#ifndef QV_TESTS_FAKE_PUBLISHER_PROTOCOL_H
#define QV_TESTS_FAKE_PUBLISHER_PROTOCOL_H

#include <string>

#include "platform/ole.h"

namespace fakepub {

/*
** The switches. kLogVariable names the file every event is appended to, one
** line each, UTF-8 ended by LF: "register" (the POSIX fake's registration),
** "create Project", "Project.Zoom = 2", "Builder.Build(project)", "release
** Project" (the object's last release), with " -> failed" after a call failed
** on request and " -> wrong type" after an argument of the wrong kind or
** count. kFailVariable names the one call to fail: "Project.Compress" fails
** that member with an automation exception (kFailSource, kFailDescription),
** "create SBPublisher.Builder" fails the creation of that class with E_FAIL.
*/
constexpr char kLogVariable[] = "QV_FAKE_PUBLISHER_LOG";
constexpr char kFailVariable[] = "QV_FAKE_PUBLISHER_FAIL";
constexpr char kFailSource[] = "FakePublisher";
constexpr char kFailDescription[] = "Failed on request.";

/* What a member takes: a put value of one kind, or method arguments. */
enum ArgKind { kText, kLong, kBool, kNoArgs, kTextArg, kObjectArg, kObjectBoolArgs };

/* Puts are served as DISPATCH_PROPERTYPUT only, the others as methods. */
inline bool IsPutKind(ArgKind kind) { return kind == kText || kind == kLong || kind == kBool; }

struct Member {
  const char* name;
  ArgKind kind;
};

constexpr Member kProjectMembers[] = {
    {"ClearAll", kNoArgs},
    {"AddSourceFile", kTextArg},
    {"Save", kTextArg},
    {"AuthorFirstName", kText},
    {"AuthorFileAs", kText},
    {"BookTitle", kText},
    {"Category", kText},
    {"BookFileName", kText},
    {"OutputDirectory", kText},
    {"ErrorDirectory", kText},
    {"ISBN", kText},
    {"Publisher", kText},
    {"PublishDate", kText},
    {"Language", kText},
    {"Zoom", kLong},
    {"BuildTarget", kLong},
    {"ErrorFeedback", kBool},
    {"Compress", kBool},
    {"UnderlineLinks", kBool},
    {"ConvertToJPEG", kBool},
    {"PreScaleImages", kBool},
    {"KeepAnchors", kBool},
    {"Encrypt", kBool},
    {"RequireISBN", kBool},
};
constexpr Member kBuilderMembers[] = {
    {"ValidateManifest", kObjectArg},
    {"Build", kObjectArg},
    {"GenerateOEBFF", kObjectBoolArgs},
};

/* One class: its name in the log, its ProgID, CLSID and members (DISPID
   n + 1 for member n). */
struct Class {
  const char* name;
  const char* progId;
  CLSID clsid;
  const Member* members;
  UINT count;
};

enum { kProject, kBuilder, kClassCount };
const Class kClasses[kClassCount] = {
    {"Project",
     "SBPublisher.Project",
     {0x6b1f0c21, 0x3d7a, 0x4e59, {0x9a, 0x11, 0x52, 0x0c, 0x7e, 0x41, 0xa0, 0x01}},
     kProjectMembers,
     sizeof kProjectMembers / sizeof kProjectMembers[0]},
    {"Builder",
     "SBPublisher.Builder",
     {0x6b1f0c21, 0x3d7a, 0x4e59, {0x9a, 0x11, 0x52, 0x0c, 0x7e, 0x41, 0xa0, 0x02}},
     kBuilderMembers,
     sizeof kBuilderMembers / sizeof kBuilderMembers[0]},
};

/* ASCII text as OLECHARs (the platform's wide characters). */
inline std::basic_string<OLECHAR> Widen(const char* ascii) {
  std::basic_string<OLECHAR> wide;
  for (; *ascii != '\0'; ascii++) wide.push_back(OLECHAR(*ascii));
  return wide;
}

/* Whether a wide name is the ASCII name, without regard to ASCII case. */
inline bool SameName(const OLECHAR* wide, const char* ascii) {
  auto fold = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (; *ascii != '\0'; wide++, ascii++) {
    if (fold(unsigned(*wide)) != fold(unsigned(char(*ascii)))) return false;
  }
  return *wide == 0;
}

/* Wide text in codePage for the log; "(null)" for a null text. */
inline std::string Narrow(const OLECHAR* text, UINT codePage) {
  if (text == nullptr) return "(null)";
  char buffer[4096];
  int n = WideCharToMultiByte(codePage, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return n > 0 ? std::string(buffer) : std::string("(unconvertible)");
}

/* The log's lines and the names the fail switch gives. */
inline std::string CreateLine(const Class& c) { return std::string("create ") + c.name; }
inline std::string ReleaseLine(const Class& c) { return std::string("release ") + c.name; }
inline std::string CreateFailName(const Class& c) { return std::string("create ") + c.progId; }
inline std::string CallName(const Class& c, const Member& m) {
  return std::string(c.name) + "." + m.name;
}
constexpr char kRegisterLine[] = "register";
constexpr char kFailedSuffix[] = " -> failed";
constexpr char kWrongTypeSuffix[] = " -> wrong type";

/* The raw VARIANT of method argument i (call order) or of the put value. */
inline const VARIANT* RawArg(const DISPPARAMS* p, bool put, UINT i) {
  if (put) return p->cArgs > 0 ? &p->rgvarg[0] : nullptr;
  return i < p->cArgs ? &p->rgvarg[p->cArgs - 1 - i] : nullptr;
}

inline bool HasType(const DISPPARAMS* p, bool put, UINT i, VARTYPE vt) {
  const VARIANT* v = RawArg(p, put, i);
  return v != nullptr && V_VT(v) == vt;
}

/*
** The logged form of a call's arguments (" = value" for a put, "(...)" for a
** method; the live project is "project", any other object "other object"),
** text in codePage; false when an argument has the wrong type or the count
** is wrong for the member.
*/
inline bool DescribeArgs(const DISPPARAMS* p, ArgKind kind, const IDispatch* project, UINT codePage,
                         std::string* text) {
  bool put = IsPutKind(kind);
  UINT count = put ? 0 : p->cArgs;
  const VARIANT* first = RawArg(p, put, 0);
  auto object = [project](const VARIANT* v) {
    return V_DISPATCH(v) != nullptr && V_DISPATCH(v) == project ? "project" : "other object";
  };
  auto boolean = [](const VARIANT* v) { return V_BOOL(v) == VARIANT_TRUE ? "true" : "false"; };
  switch (kind) {
    case kText:
      if (!HasType(p, put, 0, VT_BSTR)) return false;
      *text = std::string(" = ") + Narrow(V_BSTR(first), codePage);
      return true;
    case kLong:
      if (!HasType(p, put, 0, VT_I4)) return false;
      *text = std::string(" = ") + std::to_string(V_I4(first));
      return true;
    case kBool:
      if (!HasType(p, put, 0, VT_BOOL)) return false;
      *text = std::string(" = ") + boolean(first);
      return V_BOOL(first) == VARIANT_TRUE || V_BOOL(first) == VARIANT_FALSE;
    case kNoArgs:
      *text = "()";
      return count == 0;
    case kTextArg:
      if (count != 1 || !HasType(p, put, 0, VT_BSTR)) return false;
      *text = std::string("(") + Narrow(V_BSTR(first), codePage) + ")";
      return true;
    case kObjectArg:
      if (count != 1 || !HasType(p, put, 0, VT_DISPATCH)) return false;
      *text = std::string("(") + object(first) + ")";
      return true;
    case kObjectBoolArgs:
      if (count != 2 || !HasType(p, put, 0, VT_DISPATCH) || !HasType(p, put, 1, VT_BOOL)) {
        return false;
      }
      *text = std::string("(") + object(first) + ", " + boolean(RawArg(p, put, 1)) + ")";
      return true;
  }
  return false;
}

}  // namespace fakepub

#endif /* QV_TESTS_FAKE_PUBLISHER_PROTOCOL_H */
