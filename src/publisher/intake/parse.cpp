/*
** The parse of a source (parse.h). gumbo allocates everything it builds,
** and all of its working state, through the allocator of its options; ours
** hands out memory from an arena with a budget and, when the budget is
** spent, jumps out of the parser. gumbo is C and holds nothing but what it
** allocated there, so dropping the arena ends the parse cleanly.
*/
#include "publisher/intake/parse.h"

#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "publisher/intake/nesting.h"

namespace pub {
namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kFirstChunk = 64u << 10;
constexpr size_t kLastChunk = 4u << 20;

/* Why the parser was left (the value its jump carries). */
enum Escape : int { kParsed = 0, kSpent = 1, kNoMemory = 2, kStopped = 3, kOpen = 4 };

/* A block of the arena; its memory follows the header. */
struct Chunk {
  Chunk* next;
  size_t size;
  alignas(kAlign) char data[1];
};

}  // namespace

struct ParsedHtml::Arena {
  Chunk* chunks = nullptr;
  char* at = nullptr; /* the free part of the first chunk */
  char* end = nullptr;
  size_t used = 0; /* bytes handed out, never above budget */
  size_t budget = 0;
  size_t next_chunk = kFirstChunk;
  void* last = nullptr; /* the latest block handed out, and its size */
  size_t last_size = 0;
  sigjmp_buf* escape = nullptr; /* set while the parser runs */

  ~Arena() { Release(); }
  void Release() {
    while (Chunk* c = chunks) {
      chunks = c->next;
      free(c);
    }
    at = end = nullptr;
  }
};

namespace {

using Arena = ParsedHtml::Arena;

/* A chunk of at least n bytes. A large request gets one of its own behind
   the first, so that the first chunk's free part stays in use. */
char* NewChunk(Arena* a, size_t n) {
  bool own = n > kFirstChunk;
  size_t size = own ? n : std::max(a->next_chunk, n);
  Chunk* c = static_cast<Chunk*>(malloc(offsetof(Chunk, data) + size));
  if (!c) siglongjmp(*a->escape, kNoMemory);
  c->size = size;
  if (own && a->chunks) {
    c->next = a->chunks->next;
    a->chunks->next = c;
    return c->data;
  }
  c->next = a->chunks;
  a->chunks = c;
  a->at = c->data;
  a->end = c->data + size;
  a->next_chunk = std::min(a->next_chunk * 2, kLastChunk);
  return nullptr;
}

void* Allocate(void* userdata, size_t size) {
  Arena* a = static_cast<Arena*>(userdata);
  size_t n = size < kAlign ? kAlign : (size + kAlign - 1) & ~(kAlign - 1);
  if (size > a->budget || n > a->budget - a->used) siglongjmp(*a->escape, kSpent);
  a->used += n;
  char* p = size_t(a->end - a->at) < n ? NewChunk(a, n) : nullptr;
  if (!p) {
    p = a->at;
    a->at += n;
  }
  a->last = p;
  a->last_size = size;
  return p;
}

/* Whether p points at a node in one of a's chunks. */
bool InArena(const Arena* a, const void* p) {
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (at % alignof(GumboNode) != 0) return false;
  for (const Chunk* c = a->chunks; c; c = c->next) {
    uintptr_t start = reinterpret_cast<uintptr_t>(c->data);
    if (at >= start && at - start + sizeof(GumboNode) <= c->size) return true;
  }
  return false;
}

bool IsElementIn(const Arena* a, const void* p) {
  if (!InArena(a, p)) return false;
  const GumboNode* n = static_cast<const GumboNode*>(p);
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

/* Whether the latest block holds the first `count` entries of the parser's
   stack of open elements: the html element, then elements only (no other
   vector starts so: the document's children go on with comments, the
   list of active formatting elements never holds html). */
bool IsOpenStack(const Arena* a, size_t count) {
  void* const* entries = static_cast<void* const*>(a->last);
  if (!IsElementIn(a, entries[0])) return false;
  const GumboNode* html = static_cast<const GumboNode*>(entries[0]);
  if (html->v.element.tag != GUMBO_TAG_HTML || !html->parent ||
      html->parent->type != GUMBO_NODE_DOCUMENT)
    return false;
  for (size_t i = 1; i < count; i++)
    if (!IsElementIn(a, entries[i])) return false;
  return true;
}

/* Memory goes back with the whole arena. A vector grows by copying its
   entries to a block twice the size and freeing the old one: when the one
   that grows past kMaxNesting entries is the stack of open elements, the
   parse stops there (each token may walk that stack, so a deeper one would
   make the parse's time grow with the square of the source). */
void Deallocate(void* userdata, void* p) {
  Arena* a = static_cast<Arena*>(userdata);
  size_t copied = a->last_size / sizeof(void*) / 2;
  if (p && p != a->last && copied > size_t(kMaxNesting) && IsOpenStack(a, copied))
    siglongjmp(*a->escape, kOpen);
}

/* gumbo stops on a failed check of its own with abort(): on a parsing
   thread the signal leaves the parser as a spent budget does; elsewhere
   the handler that was there before runs. */
thread_local sigjmp_buf* t_parsing = nullptr;
struct sigaction previous_abort;

void OnAbort(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* escape = t_parsing) siglongjmp(*escape, kStopped);
  if (previous_abort.sa_flags & SA_SIGINFO) {
    previous_abort.sa_sigaction(sig, info, context);
    return;
  }
  if (previous_abort.sa_handler != SIG_IGN && previous_abort.sa_handler != SIG_DFL) {
    previous_abort.sa_handler(sig);
    return;
  }
  sigaction(SIGABRT, &previous_abort, nullptr);
  raise(SIGABRT);
}

void CatchAborts() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction act = {};
    act.sa_sigaction = OnAbort;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    sigaction(SIGABRT, &act, &previous_abort);
  });
}

/* Runs the parser over html in a; the Escape it left by. No object with a
   destructor lives in this frame: the jumps pass over it. */
int RunParser(Arena* a, std::string_view html, GumboOutput** out) {
  GumboOptions options = *ParseOptions();
  options.allocator = Allocate;
  options.deallocator = Deallocate;
  options.userdata = a;
  sigjmp_buf escape;
  a->escape = &escape;
  int why = sigsetjmp(escape, 1);
  if (why == kParsed) {
    t_parsing = &escape;
    *out = gumbo_parse_with_options(&options, html.data(), html.size());
  }
  t_parsing = nullptr;
  a->escape = nullptr;
  return why;
}

std::string Megabytes(size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

}  // namespace

size_t ParseBudget(size_t size) {
  size_t most = (size_t(-1) - kParseBytesBase) / kParseBytesPerByte;
  return size > most ? size_t(-1) : kParseBytesBase + kParseBytesPerByte * size;
}

int TreeDepth(const GumboNode* root, int limit) {
  auto nests = [](const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
  };
  if (!root || !nests(root)) return 0;
  /* the open path: each element with the index of its next child */
  std::vector<std::pair<const GumboNode*, unsigned>> path{{root, 0}};
  int deepest = 1;
  while (!path.empty()) {
    auto& [node, next] = path.back();
    const GumboVector& kids = node->v.element.children;
    if (next == kids.length) {
      path.pop_back();
      continue;
    }
    const GumboNode* kid = static_cast<const GumboNode*>(kids.data[next++]);
    if (!nests(kid)) continue;
    path.push_back({kid, 0});
    deepest = std::max(deepest, int(path.size()));
    if (deepest > limit) break;
  }
  return deepest;
}

ParsedHtml::ParsedHtml() = default;
ParsedHtml::ParsedHtml(ParsedHtml&&) noexcept = default;
ParsedHtml& ParsedHtml::operator=(ParsedHtml&&) noexcept = default;
ParsedHtml::~ParsedHtml() = default;

size_t ParsedHtml::allocated() const { return arena_ ? arena_->used : 0; }

ParsedHtml ParseHtml(std::string_view html, size_t budget) {
  CatchAborts();
  ParsedHtml p;
  p.arena_ = std::make_unique<Arena>();
  p.arena_->budget = budget;
  GumboOutput* out = nullptr;
  int why = RunParser(p.arena_.get(), html, &out);
  if (why == kParsed && TreeDepth(out->root, kMaxNesting) <= kMaxNesting) {
    p.output_ = out;
    return p;
  }
  p.arena_->Release();
  if (why == kNoMemory) throw std::bad_alloc();
  if (why == kSpent)
    p.problem_ = "would make the HTML parser allocate more than " + Megabytes(budget) +
                 " MB; elements it must reopen or keep open (formatting such as <b> left open "
                 "across many paragraphs or cells, lists or tables nested deep) build that many: "
                 "close its elements where they end, or split it into several files.";
  else if (why == kOpen)
    p.problem_ = "keeps more than " + std::to_string(kMaxNesting) +
                 " elements open at once (nested, or left open inside tables); no reading "
                 "system shows such a document: close its elements where they end.";
  else if (why == kStopped)
    p.problem_ =
        "nests tables, select, svg or math in a way the HTML parser cannot follow (it stopped "
        "on a check of its own); close its cells, tables and select elements where they end.";
  else
    p.problem_ = "nests elements more than " + std::to_string(kMaxNesting) +
                 " levels deep; no reading system shows such a document.";
  return p;
}

}  // namespace pub
