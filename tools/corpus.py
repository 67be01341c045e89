#!/usr/bin/python3
"""Builds books from real Debian documentation packages with quorvane and
measures them. Run it through tools/corpus, which installs what it needs.

For each book of BOOKS: the package's .deb is taken from the cache (or fetched
with apt-get download), extracted with dpkg-deb, its reading order found, the
book built with quorvane under /usr/bin/time -v, checked with epubcheck and
measured: words of content lost, navigation chrome left, broken links, the
table of contents. One row per book on standard output and, with --markdown,
as a Markdown table."""

import argparse
import collections
import concurrent.futures
import difflib
import glob
import gzip
import html
import html.entities
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.parse
import zipfile

from lxml import etree
from lxml import html as lhtml

# Packages kept out of this corpus for an independent check.
REFUSED = re.compile(r"^(abs-guide|debian-handbook|python3(\.\d+)?-doc)$")

# One book: its package, the generator that made its HTML, a title, the first
# document (relative to the extracted package), how the reading order is found,
# and documents to leave out beyond the usual index and search pages.
#   order "next":  the first document, then its rel="next" chain;
#   order "links": the first document, then the documents it links to in
#                  document order, to "depth" levels (depth-first);
#   order "folder": the first document, then the other documents of its folder
#                  in name order (pages that do not link to each other);
#   order "single": the first document alone.
B = dict
BOOKS = [
    B(pkg="maint-guide", gen="DocBook XSL (chunked)", title="Debian New Maintainers' Guide",
      start="usr/share/doc/maint-guide/html/index.en.html", order="next"),
    B(pkg="debian-reference-en", gen="DocBook XSL (chunked)", title="Debian Reference",
      start="usr/share/debian-reference/index.en.html", order="next"),
    B(pkg="debian-faq", gen="DocBook XSL (chunked)", title="The Debian GNU/Linux FAQ",
      start="usr/share/doc/debian/FAQ/index.html", order="next"),
    B(pkg="apt-doc", gen="DocBook XSL (chunked)", title="APT User's Guide",
      start="usr/share/doc/apt-doc/guide.html/index.html", order="next"),
    B(pkg="publican", gen="Publican (DocBook, chunked)", title="Publican Users' Guide",
      start="usr/share/doc/publican/Users_Guide/en-US/Publican/4.2/html/Users_Guide/index.html",
      order="next"),
    B(pkg="git-doc", gen="DocBook XSL (single page)", title="Git User's Manual", book="git-user-manual",
      start="usr/share/doc/git-doc/user-manual.html", order="single"),
    B(pkg="git-doc", gen="AsciiDoc", title="Git commands", book="git-commands",
      start="usr/share/doc/git-doc/git.html", order="links", depth=1),
    B(pkg="debian-policy", gen="Sphinx", title="Debian Policy Manual",
      start="usr/share/doc/debian-policy/policy.html/index.html", order="next"),
    B(pkg="developers-reference", gen="Sphinx", title="Debian Developer's Reference",
      start="usr/share/developers-reference/index.html", order="next"),
    B(pkg="sphinx-doc", gen="Sphinx", title="Sphinx documentation",
      start="usr/share/doc/sphinx-doc/html/index.html", order="next"),
    B(pkg="python-requests-doc", gen="Sphinx", title="Requests",
      start="usr/share/doc/python-requests-doc/html/index.html", order="next"),
    B(pkg="mkdocs-doc", gen="MkDocs", title="MkDocs",
      start="usr/share/doc/mkdocs/html/index.html", order="next"),
    B(pkg="libglib2.0-doc", gen="gtk-doc", title="GLib Reference Manual",
      start="usr/share/gtk-doc/html/glib/index.html", order="next"),
    B(pkg="libgtk-3-doc", gen="gtk-doc", title="GTK 3 Reference Manual",
      start="usr/share/gtk-doc/html/gtk3/index.html", order="next"),
    B(pkg="diffutils-doc", gen="Texinfo (makeinfo, split)", title="Comparing and Merging Files",
      start="usr/share/doc/diffutils/index.html", order="next"),
    B(pkg="bash-doc", gen="Texinfo (makeinfo, single page)", title="Bash Reference Manual",
      start="usr/share/doc/bash/bashref.html", order="single"),
    B(pkg="r-doc-html", gen="Texinfo (texi2any, single page)", title="An Introduction to R",
      start="usr/share/R/doc/manual/R-intro.html", order="single"),
    B(pkg="libtool-doc", gen="Texinfo (makeinfo, single page)", title="GNU Libtool",
      start="usr/share/doc/libtool-doc/libtool.html", order="single"),
    B(pkg="doxygen-doc", gen="Doxygen (manual)", title="Doxygen Manual",
      start="usr/share/doc/doxygen/html/index.html", order="links", depth=1,
      exclude=r"/examples/"),
    B(pkg="lmdb-doc", gen="Doxygen (API)", title="LMDB",
      start="usr/share/doc/lmdb-doc/html/index.html", order="links", depth=2,
      exclude=r"(_source\.html|globals.*\.html|files\.html|annotated\.html|functions.*\.html)$"),
    B(pkg="junit4-doc", gen="javadoc", title="JUnit 4 API",
      start="usr/share/doc/junit4/api/index.html", order="links", depth=2),
    B(pkg="asciidoctor-doc", gen="YARD (Ruby API)", title="Asciidoctor API",
      start="usr/share/doc/asciidoctor-doc/html/index.html", order="links", depth=1,
      exclude=r"/(class_list|method_list|file_list|_index)\.html$"),
    B(pkg="bup-doc", gen="pandoc", title="bup",
      start="usr/share/doc/bup/bup.1.html", order="folder"),
    B(pkg="libimage-exiftool-perl", gen="Perl POD (pod2html) and hand-written", title="ExifTool",
      start="usr/share/doc/libimage-exiftool-perl/html/index.html", order="links", depth=1,
      exclude=r"/TagNames/"),
    B(pkg="groff", gen="groff -Thtml (grohtml)", title="PIC: A Graphics Language for Typesetting",
      start="usr/share/doc/groff-base/html/pic.html", order="links", depth=1,
      exclude=r"/mom/"),
    B(pkg="groff", gen="hand-written HTML (mom)", title="mom macros", book="groff-mom",
      start="usr/share/doc/groff-base/html/mom/toc.html", order="links", depth=1),
    B(pkg="vim-doc", gen="vim2html (HTML 4, font)", title="Vim help", book="vim-doc",
      start="usr/share/doc/vim/html/index.html", order="links", depth=1),
    B(pkg="lynx-common", gen="hand-written HTML 4", title="Lynx Users Guide",
      start="usr/share/doc/lynx-common/lynx_help/lynx_help_main.html", order="links", depth=1),
    B(pkg="xfig-doc", gen="legacy HTML 3.2 (Netscape, font, layout tables)", title="XFig User Manual",
      start="usr/share/doc/xfig/html/contents.html", order="links", depth=1,
      exclude=r"/(japanese|but_frm_[^/]*|frm_[^/]*)\.html$|/japanese/"),
    B(pkg="mhonarc", gen="legacy hand-written (Latin-1 page without charset)", title="MHonArc",
      start="usr/share/doc/mhonarc/index.html", order="links", depth=2),
    B(pkg="sgmls-doc", gen="legacy HTML 2 (sgmlspl)", title="sgmlspl",
      start="usr/share/doc/sgmls-doc/sgmlspl/sgmlspl.html", order="links", depth=2),
    B(pkg="c++-annotations-html", gen="Yodl", title="C++ Annotations",
      start="usr/share/doc/c++-annotations/html/contents.html", order="links", depth=1),
    B(pkg="exim4-doc-html", gen="xfpt", title="The Exim Mail Transfer Agent",
      start="usr/share/doc/exim4-doc-html/spec_html/index.html", order="links", depth=1),
    B(pkg="fetchmail", gen="hand-written HTML", title="Fetchmail FAQ",
      start="usr/share/doc/fetchmail/fetchmail-FAQ.html", order="single"),
]

# Generated index, search and listing pages a reader skips.
SKIP_PAGE = re.compile(
    r"(^|/)(genindex(-[^/]*)?|search|py-modindex|modindex|index-all|index-files/[^/]*|"
    r"allclasses(-index|-frame|-noframe)?|allpackages-index|all(classes|packages)-index|"
    r"deprecated-list|help-doc|overview-tree|package-tree|constant-values|"
    r"serialized-form|overview-frame|package-frame|404|ix\d\d(\.[a-z]{2})?|"
    r"api-index-[^/]*|annotation-glossary|search-index)\.html?$"
    r"|/src-html/|/class-use/|/search/")
SKIP_TITLE = re.compile(r"^\s*(index|general index|search|index of [a-z]+|api index)\s*$", re.I)

WORD = re.compile(r"[^\W_]+")
# Labels of navigation links: "strong" ones say previous/next/up, "weak" ones
# (home, contents, index...) are words a text also links by ("the index").
NAV_STRONG = re.compile(
    r"^\s*(\[\s*)?(prev(ious)?( page| topic| chapter| section)?|next( page| topic| chapter| section)?|"
    r"up|forward|go back|next section|[«»‹›←→↑⇐⇒⇑]+|<<|>>)(\s*\])?\s*[:.]?\s*$", re.I)
NAV_WEAK = re.compile(
    r"^\s*(\[\s*)?(home|top|contents|table of contents|toc|index|back|back to (the )?"
    r"(table of contents|top|index|contents))(\s*\])?\s*[:.]?\s*$", re.I)
# A label that names the document it leads to after its role ("Next: Usage").
NAV_PREFIX = re.compile(r"^\s*(next|prev(ious)?|up)\s*:", re.I)
REL_STRONG = {"next", "prev", "previous", "up"}
REL_WEAK = {"contents", "toc", "index", "start", "home", "top"}
# Class and id words that generators give their navigation and site chrome.
NAV_MARK = re.compile(
    r"(^|[\s_-])(navheader|navfooter|navigation|related|sphinxsidebar(wrapper)?|footer|"
    r"headerlink|breadcrumbs?|navbar|navrow|navpath|tabs2?|topNav|bottomNav|subNav|skipNav|"
    r"fixedNav|top_bar|sub_bar|wy-nav-[a-z]*|rst-footer-buttons|sidebar|toolbar)($|[\s_-])",
    re.I)
BLOCKS = {"div", "p", "table", "tbody", "tr", "td", "th", "ul", "ol", "li", "nav", "header",
          "footer", "center", "dl", "dd", "pre", "address", "h1", "h2", "h3", "h4", "h5", "h6",
          "section", "aside", "blockquote", "span", "font", "small"}
BREAKS = {"address", "article", "aside", "blockquote", "body", "br", "caption", "center", "dd", "div",
          "dl", "dt", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
          "header", "hr", "li", "nav", "ol", "p", "pre", "section", "table", "tbody", "td", "tfoot",
          "th", "thead", "tr", "ul", "img", "frame", "iframe", "main", "summary", "details", "legend",
          "fieldset", "option", "select", "textarea", "menu", "dir"}
DROP_TAGS = {"script", "style", "template", "head", "noscript", "title", "button", "select", "option"}

GZ_LINK = re.compile(rb"""((?:href|src)\s*=\s*["']?[^"'#>\s]*\.html?)\.gz""", re.I)
XHTML = "{http://www.w3.org/1999/xhtml}"
EPUB_NS = "{http://www.idpf.org/2007/ops}"


def log(msg):
    print(f"corpus: {msg}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------- fetching

def cached_deb(cache, pkg):
    found = sorted(glob.glob(os.path.join(cache, glob.escape(pkg) + "_*.deb")))
    return found[-1] if found else None


_updated = [False]


def fetch(cache, pkg, offline):
    deb = cached_deb(cache, pkg)
    if deb or offline:
        return deb
    for attempt in (1, 2):
        r = subprocess.run(["apt-get", "download", "-q", pkg], cwd=cache,
                           capture_output=True, text=True)
        deb = cached_deb(cache, pkg)
        if r.returncode == 0 and deb:
            return deb
        if attempt == 1 and not _updated[0]:
            _updated[0] = True
            sudo = [] if os.geteuid() == 0 else ["sudo"]
            subprocess.run(sudo + ["apt-get", "update", "-qq"], capture_output=True)
            continue
        why = (r.stderr.strip().splitlines() or ["no output"])[-1]
        log(f"cannot download {pkg} ({why}); skipped")
        return None
    return None


def extract(deb, dest):
    """Extracts the package once; .html.gz documents are unpacked beside
    themselves and their links to other .html.gz documents lose the .gz, as a
    documentation browser serves them."""
    stamp = os.path.join(dest, ".extracted")
    mark = os.path.basename(deb) + " 2\n"
    if os.path.exists(stamp) and open(stamp).read() == mark:
        return
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    subprocess.run(["dpkg-deb", "-x", deb, dest], check=True)
    for root, _, files in os.walk(dest):
        for f in files:
            if re.search(r"\.html?\.gz$", f):
                p = os.path.join(root, f)
                if os.path.islink(p):
                    continue
                with gzip.open(p, "rb") as src:
                    data = src.read()
                with open(p[:-3], "wb") as out:
                    out.write(GZ_LINK.sub(rb"\1", data))
    with open(stamp, "w") as f:
        f.write(mark)


# ---------------------------------------------------------------- reading

def decode(data):
    """Decodes a source the way the engine does: byte order mark, else a
    <meta> charset in the first 1024 bytes (unless it names a single-byte
    charset that the bytes plainly contradict: valid UTF-8 with multi-byte
    sequences, which is what the author meant), else UTF-8 when valid, else
    Windows-1252."""
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", "replace")
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        return data.decode("utf-16", "replace")
    m = re.search(rb"<meta[^>]+charset\s*=\s*[\"']?([A-Za-z0-9_.:-]+)", data[:1024], re.I)
    if m:
        name = m.group(1).decode("ascii").lower()
        if name in ("iso-8859-1", "latin1", "latin-1", "iso8859-1", "us-ascii", "ascii"):
            name = "cp1252"
        multi_byte = re.match(r"(utf-|ucs-|shift|sjis|euc-|gb|big5|iso-2022|cp93|cp94|cp95|windows-31j|ks_c|hz-)", name)
        if not multi_byte and re.search(rb"[\x80-\xff]", data):
            try:
                return data.decode("utf-8")
            except UnicodeDecodeError:
                pass
        try:
            return data.decode(name, "replace")
        except LookupError:
            pass
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


ENTITY = re.compile(r"&([A-Za-z][A-Za-z0-9]{1,31})(;?)")


def html5_entity(m):
    """Named references as a browser reads them: the parser knows only
    HTML 4's, so the others (&ccaron;, &lt without its semicolon) are
    replaced before it sees them."""
    name, semi = m.group(1), m.group(2)
    if name in ("amp", "lt", "gt", "quot", "apos"):
        return "&" + name + ";"
    ch = html.entities.html5.get(name + ";") if semi else html.entities.html5.get(name)
    if ch is None:
        return m.group(0)
    return html.escape(ch)


def parse_html(path):
    try:
        with open(path, "rb") as f:
            text = decode(f.read())
    except OSError:
        return None
    text = re.sub(r"^\s*<\?xml[^>]*>", "", text)
    text = ENTITY.sub(html5_entity, text)
    if not text.strip():
        return None
    try:
        return lhtml.document_fromstring(text)
    except (etree.ParserError, ValueError):
        return None


def local(tag):
    if not isinstance(tag, str):
        return ""
    return tag.rsplit("}", 1)[-1].lower()


def resolve(base_file, href, root):
    """The local file a link leads to, inside root, without its fragment."""
    if not href:
        return None
    href = href.strip()
    if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", href) or href.startswith("//"):
        return None
    path = urllib.parse.unquote(href.split("#", 1)[0].split("?", 1)[0])
    if not path:
        return None
    p = os.path.normpath(os.path.join(os.path.dirname(base_file), path))
    if not (p + os.sep).startswith(root + os.sep) and p != root:
        return None
    if os.path.isdir(p):
        p = os.path.join(p, "index.html")
    return p


def doc_title(tree):
    t = tree.find(".//title")
    return (t.text_content() if t is not None else "").strip()


def is_page(path, book):
    rel = "/" + os.path.relpath(path, book["base"])
    if not re.search(r"\.html?$", path, re.I) or not os.path.isfile(path):
        return False
    if SKIP_PAGE.search(rel):
        return False
    if book.get("exclude") and re.search(book["exclude"], rel):
        return False
    return True


def reading_order(book, limit=400):
    start = os.path.join(book["dir"], book["start"])
    if not os.path.isfile(start):
        raise RuntimeError(f"first document {book['start']} is not in the package")
    start = os.path.realpath(start)
    root = book["base"] = os.path.dirname(start)
    order, seen = [], set()

    def add(p):
        tree = parse_html(p)
        if tree is None or SKIP_TITLE.match(doc_title(tree)) and p != start:
            return None
        order.append(p)
        return tree

    if book["order"] == "single":
        add(start)
    elif book["order"] == "folder":
        add(start)
        for f in sorted(os.listdir(root)):
            q = os.path.join(root, f)
            if q != start and is_page(q, book) and len(order) < limit:
                add(q)
    elif book["order"] == "next":
        p = start
        while p and p not in seen and len(order) < limit:
            seen.add(p)
            tree = parse_html(p)
            if tree is None:
                break
            if p == start or (is_page(p, book) and not SKIP_TITLE.match(doc_title(tree))):
                order.append(p)
            nxt = None
            for el in tree.iter("link", "a"):
                if "next" in (el.get("rel") or "").lower().split():
                    nxt = resolve(p, el.get("href"), root)
                    if nxt:
                        nxt = os.path.realpath(nxt)
                        break
            p = nxt
    else:
        def walk(p, depth):
            seen.add(p)
            tree = add(p)
            if tree is None or depth == 0:
                return
            body = tree.find("body")
            for a in (body if body is not None else tree).iter("a", "area", "frame"):
                q = resolve(p, a.get("href") or a.get("src"), root)
                if not q:
                    continue
                q = os.path.realpath(q)
                if q in seen or not is_page(q, book) or len(order) >= limit:
                    seen.add(q)
                    continue
                walk(q, depth - 1)
        walk(start, book.get("depth", 1))
    return order


# ---------------------------------------------------------------- words

def text_of(el):
    return "".join(el.itertext()) if el is not None else ""


def flat_text(el, drop=frozenset()):
    """The text a reader sees: inline elements run together ("lib<em>foo</em>1"
    is one word), block elements and line breaks part words; elements in drop
    are left out."""
    out = []

    def visit(e):
        tag = local(e.tag)
        if e in drop or tag in DROP_TAGS or not isinstance(e.tag, str):
            return
        block = tag in BREAKS
        if block:
            out.append(" ")
        if e.text:
            out.append(e.text)
        for c in e:
            visit(c)
            if c.tail:
                out.append(c.tail)
        if block:
            out.append(" ")
    visit(el)
    return "".join(out)


def words(s):
    return WORD.findall(s)


def link_text(a):
    t = text_of(a).strip()
    if not t:
        imgs = [i.get("alt") or "" for i in a.iter() if local(i.tag) == "img"]
        t = " ".join(imgs).strip()
    return t


def bar_text(el):
    """The text of an element with the alt text of its images (an image
    link's label)."""
    out = []
    for e in el.iter():
        if local(e.tag) == "img" and e.get("alt"):
            out.append(" " + e.get("alt") + " ")
    return text_of(el) + "".join(out)


CODE_TAGS = {"code", "tt", "kbd", "samp", "var"}


def names_code(a):
    """True when a link's label is a name in code (an index entry for the
    function `next`): it says nothing of the link's role."""
    if (a.text or "").strip() or len(a) == 0:
        return False
    return all(local(c.tag) in CODE_TAGS and not (c.tail or "").strip() for c in a)


def nav_bar(el):
    """A bar of previous/next/up/home/contents links: at least two links, of
    which one leads to another document and says previous, next or up, or two
    say home, contents, index, top; little text besides (a DocBook or texinfo
    header names the chapter too)."""
    links = [a for a in el.iter() if local(a.tag) == "a" and a.get("href") is not None]
    if len(links) < 2:
        return False
    labels = [link_text(a) for a in links]
    said = ["" if names_code(a) else t for a, t in zip(links, labels)]
    away = [not (a.get("href") or "").startswith("#") for a in links]
    # rel says a link's role wherever it leads: a single page's node
    # headers link to places on the page
    rels = [set((a.get("rel") or "").lower().split()) for a in links]
    strong = sum(1 for t, o, r in zip(said, away, rels)
                 if (o and (NAV_STRONG.match(t) or NAV_PREFIX.match(t))) or r & REL_STRONG)
    weak = sum(1 for t, o, r in zip(said, away, rels)
               if ((o and NAV_WEAK.match(t)) or r & REL_WEAK) and not r & REL_STRONG)
    if strong == 0 and weak < 2:
        return False
    inside = sum(len(words(t)) for t in labels)
    total = len(words(bar_text(el)))
    outside = total - inside
    return total <= 60 and outside <= max(12, inside)


def wrap_inline_runs(body):
    """Puts each run of inline content between the blocks of body that holds
    two links or more into a div of its own, so that a bar written as text
    and links between two rules ("[ prev | next | top ]") is a block too."""
    runs, cur = [], []
    for c in list(body):
        if isinstance(c.tag, str) and local(c.tag) in BREAKS:
            if cur:
                runs.append(cur)
            cur = []
        else:
            cur.append(c)
    if cur:
        runs.append(cur)
    for run in runs:
        links = sum(1 for c in run if isinstance(c.tag, str)
                    for a in c.iter() if isinstance(a.tag, str) and local(a.tag) == "a")
        if links < 2:
            continue
        idx = body.index(run[0])
        prev = body[idx - 1] if idx > 0 else None
        div = etree.Element("div")
        if prev is not None:
            div.text, prev.tail = prev.tail, None
        else:
            div.text, body.text = body.text, None
        body.insert(idx, div)
        for c in run:
            div.append(c)


def chrome_blocks(root):
    """The outermost navigation bars below root."""
    found = []

    def visit(el):
        for c in el:
            tag = local(c.tag)
            if tag in BLOCKS and nav_bar(c):
                found.append(c)
            else:
                visit(c)
    visit(root)
    return found


def plainly_navigation(el):
    tag = local(el.tag)
    if tag == "nav" or (el.get("role") or "").lower() == "navigation":
        return True
    marks = " ".join(filter(None, [el.get("class"), el.get("id")]))
    return bool(marks and NAV_MARK.search(marks))


def signature(el):
    """What makes two blocks the same block: their text, link targets and
    images."""
    return (" ".join(text_of(el).split()),
            tuple(a.get("href") or "" for a in el.iter() if local(a.tag) == "a"),
            tuple(i.get("src") or "" for i in el.iter() if local(i.tag) == "img"))


def repeated_blocks(tree):
    """The signatures of the blocks, up to six levels below <body>, of at
    most 4000 characters and holding a link or an image: the blocks that
    make a site's repeated furniture when most documents hold them."""
    body = tree.find("body")
    sigs = set()

    def visit(el, depth):
        for c in el:
            if not isinstance(c.tag, str):
                continue
            if local(c.tag) in BLOCKS and len(text_of(c)) <= 4000 and any(
                    local(e.tag) in ("a", "img") for e in c.iter()):
                sigs.add(signature(c))
            if depth < 6:
                visit(c, depth + 1)
    if body is not None:
        visit(body, 1)
    return sigs


def content_words(tree, furniture=frozenset()):
    """The body's words less what is plainly navigation or furniture: nav
    elements, the chrome that generators mark by class or id, navigation bars,
    and blocks that repeat in most documents (furniture)."""
    body = tree.find("body")
    if body is None:
        body = tree
    drop = set()
    for el in body.iter():
        if not isinstance(el.tag, str):
            continue
        if local(el.tag) in DROP_TAGS or el.get("hidden") is not None or plainly_navigation(el):
            drop.add(el)
        elif furniture and local(el.tag) in BLOCKS and signature(el) in furniture:
            drop.add(el)
    wrap_inline_runs(body)
    for el in chrome_blocks(body):
        drop.add(el)
    return words(flat_text(body, drop))


# ---------------------------------------------------------------- the book

def book_documents(z):
    opf = next((n for n in z.namelist() if n.endswith(".opf")), None)
    docs = []
    if opf is None:
        return docs, None
    pkg = etree.fromstring(z.read(opf))
    base = os.path.dirname(opf)
    items = {}
    for it in pkg.iter("{http://www.idpf.org/2007/opf}item"):
        items[it.get("id")] = (os.path.normpath(os.path.join(base, urllib.parse.unquote(it.get("href")))),
                               it.get("properties") or "")
    nav = next((h for h, props in items.values() if "nav" in props.split()), None)
    for ref in pkg.iter("{http://www.idpf.org/2007/opf}itemref"):
        h, props = items.get(ref.get("idref"), (None, ""))
        if h and h != nav:
            docs.append(h)
    return docs, nav


def parse_xml(data):
    parser = etree.XMLParser(recover=True, resolve_entities=False, no_network=True, huge_tree=True)
    return etree.fromstring(data, parser)


def measure_book(epub):
    out = dict(chrome=0, broken=0, toc=0, depth=0, words=collections.Counter(), chrome_ex=[],
               broken_ex=[], doc_words=[])
    with zipfile.ZipFile(epub) as z:
        names = set(z.namelist())
        docs, nav = book_documents(z)
        ids, trees = {}, {}
        for n in names:
            if re.search(r"\.(x?html|ncx)$", n):
                t = parse_xml(z.read(n))
                trees[n] = t
                ids[n] = {e.get("id") for e in t.iter() if isinstance(e.tag, str) and e.get("id")}
        for n in docs:
            t = trees.get(n)
            if t is None:
                continue
            body = next((e for e in t.iter() if local(e.tag) == "body"), t)
            w = words(flat_text(body))
            out["words"].update(w)
            if re.search(r"-part\d+\.xhtml$", n) and out["doc_words"]:
                out["doc_words"][-1].extend(w)
            else:
                out["doc_words"].append(w)
            wrap_inline_runs(body)
            for bar in chrome_blocks(body):
                w = len(words(bar_text(bar)))
                out["chrome"] += w
                if len(out["chrome_ex"]) < 3:
                    out["chrome_ex"].append(f"{n}: {' '.join(bar_text(bar).split())[:100]}")
        for n, t in trees.items():
            for e in t.iter():
                if not isinstance(e.tag, str):
                    continue
                tag = local(e.tag)
                href = e.get("href") if tag in ("a", "link") else e.get("src") if tag in ("img", "content") else None
                if href is None or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", href):
                    continue
                path, _, frag = href.partition("#")
                target = os.path.normpath(os.path.join(os.path.dirname(n), urllib.parse.unquote(path))) if path else n
                ok = target in names and (not frag or urllib.parse.unquote(frag) in ids.get(target, ()))
                if not ok:
                    out["broken"] += 1
                    if len(out["broken_ex"]) < 3:
                        out["broken_ex"].append(f"{n}: {href}")
        if nav and nav in trees:
            toc = next((e for e in trees[nav].iter() if local(e.tag) == "nav"
                        and e.get(EPUB_NS + "type") == "toc"), None)
            if toc is not None:
                def depth(el, d):
                    best = d
                    for c in el:
                        if local(c.tag) == "li":
                            out["toc"] += 1
                            best = max(best, depth(c, d + 1))
                        elif isinstance(c.tag, str):
                            best = max(best, depth(c, d))
                    return best
                out["depth"] = depth(toc, 0)
    return out


def lost_runs(src_docs, book_docs, n=4):
    """Examples of lost text for the report: runs of three or more source
    words that the book's document (its parts joined) does not have where
    they belong, found by aligning each source with its document."""
    if len(src_docs) != len(book_docs):
        return []
    runs = []
    for i, (a, b) in enumerate(zip(src_docs, book_docs)):
        if len(a) > 40000 or not (collections.Counter(a) - collections.Counter(b)):
            continue
        sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
        for op, i1, i2, j1, j2 in sm.get_opcodes():
            if op in ("delete", "replace") and i2 - i1 >= 3:
                lost = " ".join(a[i1:i2][:20])
                got = " ".join(b[j1:j2][:8])
                runs.append(f"doc {i + 1}: ...{' '.join(a[max(0, i1 - 3):i1])} [{lost}]"
                            + (f" became [{got}]" if got else "") + "...")
                if len(runs) >= n:
                    return runs
    return runs


def epubcheck(epub, report):
    r = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", epub],
                       capture_output=True, text=True)
    text = r.stdout + r.stderr
    with open(report, "w") as f:
        f.write(text)
    m = re.search(r"Messages:\s*(\d+) fatals? / (\d+) errors? / (\d+) warnings?", text)
    if m:
        return int(m.group(1)) + int(m.group(2)), int(m.group(3)), text
    errors = len(re.findall(r"^(ERROR|FATAL)", text, re.M))
    warnings = len(re.findall(r"^WARNING", text, re.M))
    return errors, warnings, text


def first_messages(text, n=3):
    seen, out = set(), []
    for line in text.splitlines():
        m = re.match(r"^(ERROR|FATAL|WARNING)\(([A-Z]+-\d+)\)", line)
        if m and m.group(2) not in seen:
            seen.add(m.group(2))
            out.append(line[:220])
            if len(out) == n:
                break
    return out


def run_book(book, args):
    name = book.get("book", book["pkg"])
    row = dict(book=name, pkg=book["pkg"], gen=book["gen"], notes=[])
    work = os.path.join(args.work, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        order = reading_order(book)
    except RuntimeError as e:
        row["error"] = str(e)
        return row
    row["docs"] = len(order)
    listfile = os.path.join(work, "files.txt")
    with open(listfile, "w") as f:
        for p in order:
            f.write(p + "\n")
    trees = [t for t in (parse_html(p) for p in order) if t is not None]
    seen_in = collections.Counter()
    for t in trees:
        seen_in.update(repeated_blocks(t))
    furniture = frozenset(s for s, n in seen_in.items() if n >= 2 and n * 2 > len(trees))
    src = collections.Counter()
    src_docs = []
    for t in trees:
        w = content_words(t, furniture)
        src.update(w)
        src_docs.append(w)
    del trees
    out = os.path.join(work, "out")
    cmd = ["/usr/bin/time", "-v", args.quorvane, "--1200", "-l", "-d", out, "-n", "book",
           "-t", book["title"], "-f", listfile]
    r = subprocess.run(cmd, capture_output=True, text=True)
    with open(os.path.join(work, "quorvane.txt"), "w") as f:
        f.write(r.stdout + r.stderr)
    m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", r.stderr)
    row["secs"] = (int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + float(m.group(3))) if m else None
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    row["mb"] = int(m.group(1)) / 1024 if m else None
    epub = os.path.join(out, "book.epub")
    if r.returncode != 0 or not os.path.isfile(epub):
        row["error"] = f"quorvane exited with {r.returncode}: " + " ".join((r.stdout + r.stderr).split())[:300]
        return row
    buildlog = os.path.join(out, "book.log")
    if os.path.isfile(buildlog):
        with open(buildlog, errors="replace") as f:
            row["furniture"] = [ln.strip() for ln in f if "furniture left out" in ln]
    row["errors"], row["warnings"], text = epubcheck(epub, os.path.join(work, "epubcheck.txt"))
    row["check_ex"] = first_messages(text)
    m = measure_book(epub)
    lost = src - m["words"]
    row["words"] = sum(src.values())
    row["lost"] = sum(lost.values())
    row["lost_ex"] = [w for w, _ in lost.most_common(8)]
    row["lost_ctx"] = lost_runs(src_docs, m["doc_words"]) if row["lost"] else []
    for k in ("chrome", "broken", "toc", "depth", "chrome_ex", "broken_ex"):
        row[k] = m[k]
    return row


# ---------------------------------------------------------------- table

COLUMNS = [("book", "Book"), ("pkg", "Package"), ("gen", "Generator"), ("docs", "Docs"),
           ("errors", "Errors"), ("warnings", "Warnings"), ("words", "Words"),
           ("lost", "Lost"), ("chrome", "Chrome"), ("broken", "Broken links"),
           ("toc", "TOC entries"), ("depth", "TOC depth"), ("secs", "Seconds"), ("mb", "Peak MB")]


def cell(row, key):
    v = row.get(key)
    if v is None:
        return "-"
    if key == "secs":
        return f"{v:.2f}"
    if key == "mb":
        return f"{v:.0f}"
    return str(v)


def print_table(rows):
    cells = [[h for _, h in COLUMNS]] + [[cell(r, k) for k, _ in COLUMNS] for r in rows]
    widths = [max(len(c[i]) for c in cells) for i in range(len(COLUMNS))]
    for c in cells:
        print("  ".join(v.ljust(w) for v, w in zip(c, widths)).rstrip())
    for r in rows:
        if r.get("error"):
            print(f"{r['book']}: {r['error']}")


def markdown(rows):
    lines = ["| " + " | ".join(h for _, h in COLUMNS) + " |",
             "|" + "|".join("---" if i < 3 else "--:" for i in range(len(COLUMNS))) + "|"]
    for r in rows:
        lines.append("| " + " | ".join(cell(r, k).replace("|", "\\|") for k, _ in COLUMNS) + " |")
    failed = [r for r in rows if r.get("error")]
    for r in failed:
        lines.append("")
        lines.append(f"{r['book']}: {r['error']}")
    return "\n".join(lines) + "\n"


def details(rows):
    out = []
    for r in rows:
        out.append(f"== {r['book']} ({r['pkg']}, {r['gen']})")
        for k in ("error",):
            if r.get(k):
                out.append(f"  {k}: {r[k]}")
        for ln in r.get("check_ex", []):
            out.append(f"  epubcheck: {ln}")
        if r.get("lost_ex"):
            out.append(f"  most lost words: {' '.join(r['lost_ex'])}")
        for ln in r.get("lost_ctx", []):
            out.append(f"  lost run: {ln}")
        for ln in r.get("chrome_ex", []):
            out.append(f"  chrome: {ln}")
        for ln in r.get("broken_ex", []):
            out.append(f"  broken: {ln}")
        for ln in r.get("furniture", []):
            out.append(f"  log: {ln}")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(prog="tools/corpus", description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", default=os.path.expanduser("~/.cache/quorvane-corpus"),
                    help="folder of the downloaded .debs (default ~/.cache/quorvane-corpus)")
    ap.add_argument("--work", default=None,
                    help="folder for the extracted packages and the books (default CACHE/work)")
    ap.add_argument("--markdown", help="also write the table as Markdown to this file")
    ap.add_argument("--jobs", type=int, default=4, help="books built at once (default 4)")
    ap.add_argument("--only", help="comma-separated books or packages to run")
    ap.add_argument("--offline", action="store_true", help="use only the cached .debs")
    ap.add_argument("--quorvane", default=os.environ.get("QUORVANE"), help=argparse.SUPPRESS)
    ap.add_argument("--list", action="store_true", help="list the books and stop")
    args = ap.parse_args()
    if not args.quorvane or not os.access(args.quorvane, os.X_OK):
        sys.exit("corpus: no quorvane binary (set QUORVANE=path)")
    args.quorvane = os.path.abspath(args.quorvane)
    args.cache = os.path.abspath(args.cache)
    args.work = os.path.abspath(args.work or os.path.join(args.cache, "work"))
    books = BOOKS
    if args.only:
        want = set(args.only.split(","))
        for w in want:
            if REFUSED.match(w):
                sys.exit(f"corpus: {w} is kept out of this corpus for an independent check")
        books = [b for b in BOOKS if b["pkg"] in want or b.get("book") in want]
    for b in books:
        if REFUSED.match(b["pkg"]):
            sys.exit(f"corpus: {b['pkg']} is kept out of this corpus for an independent check")
    if args.list:
        for b in books:
            print(f"{b.get('book', b['pkg'])}\t{b['pkg']}\t{b['gen']}")
        return
    os.makedirs(args.cache, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)
    t0 = time.time()
    ready = []
    for pkg in dict.fromkeys(b["pkg"] for b in books):
        deb = fetch(args.cache, pkg, args.offline)
        if not deb:
            if args.offline:
                log(f"{pkg} is not in {args.cache}; skipped")
            continue
        dest = os.path.join(args.work, "x", pkg)
        extract(deb, dest)
        for b in books:
            if b["pkg"] == pkg:
                ready.append(dict(b, dir=dest))
    log(f"{len(ready)} books from {len(set(b['pkg'] for b in ready))} packages; building {args.jobs} at a time")
    rows = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as ex:
        futs = {ex.submit(run_book, b, args): b for b in ready}
        for f in concurrent.futures.as_completed(futs):
            b = futs[f]
            name = b.get("book", b["pkg"])
            try:
                rows[name] = f.result()
            except Exception as e:  # a book that breaks the tool is reported, not fatal
                rows[name] = dict(book=name, pkg=b["pkg"], gen=b["gen"], error=f"corpus tool failed: {e!r}")
            log(f"done {name}")
    ordered = [rows[b.get("book", b["pkg"])] for b in ready]
    print_table(ordered)
    with open(os.path.join(args.work, "details.txt"), "w") as f:
        f.write(details(ordered))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(markdown(ordered))
    log(f"details in {os.path.join(args.work, 'details.txt')}; {time.time() - t0:.0f} s")


if __name__ == "__main__":
    main()
