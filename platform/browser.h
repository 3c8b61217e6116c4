#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace ferrowick {

// ---------------------------------------------------------------------------------------------
// The per-document view that a backend gives of its browser control. Every text is GBK: the
// backend converts at its edge. The page operations below are written once over it.

// The kinds of element that the page operations count.
enum class ElementKind {
  Form,           // FORM elements within the body
  InputButton,    // INPUT elements of type button, submit or reset
  ButtonElement,  // BUTTON elements of type button, submit or reset
  Link,           // A elements within the body
};

// One element as the page holds it at the moment of the query.
struct ElementData {
  Text tag;  // upper case: "INPUT", "A", ...
  // The attributes in source order, names in lower case, values as written.
  std::vector<std::pair<Text, Text>> attributes;
  bool checked = false;  // the live state of a check box or radio button
  Text inner_text;       // innerText
  Text inner_html;       // the serialised content of a non-void element
};

// A FORM with its elements in the form's element order.
struct FormData {
  ElementData form;
  std::vector<ElementData> elements;
};

// A document that a binding found: the top document or a frame's.
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  // False once the browser has replaced or dropped this document; every query then gives
  // nothing and a click does nothing.
  virtual bool alive() = 0;
  virtual Text ready_state() = 0;
  virtual Text body_inner_text() = 0;
  virtual std::vector<FormData> forms() = 0;
  // Elements of the kind (not Form) in document order.
  virtual std::vector<ElementData> elements(ElementKind kind) = 0;
  // Invokes the element's own click on the index-th (0-based) element of the kind; returns at
  // once, before a page that the click starts has loaded.
  virtual void click(ElementKind kind, int index) = 0;
  // The outer HTML of the document element (comments kept), when its GBK form is at most `limit`
  // bytes; a longer one is measured where it is serialised and not transferred (too_large).
  struct Source {
    Text text;
    bool too_large = false;
  };
  virtual Source document_source(int64_t limit) = 0;
  // The document's file size as the browser reports it.
  virtual int64_t file_size() = 0;
  // The document's address (its URL); empty once it is gone.
  virtual Text address() = 0;
};

// The browser control of a window, as a backend gives it.
class BrowserControl {
 public:
  virtual ~BrowserControl() = default;
  // Start loading; return at once. Every navigation and reload fetches live from the server.
  // A page that stops answering (its renderer hung or died) is replaced by a fresh one on the
  // same session, its cookies kept, that loads the address the old one showed.
  virtual void navigate(const std::string& address) = 0;
  virtual void refresh() = 0;
  // Held, the top document changes only through navigate and refresh (and the server's redirects
  // of them): navigations that the page's own scripts start are refused, and so are the new
  // windows they ask for. Not held (at first), a page may navigate itself and a new window's
  // address loads in this control, as a link's or a button's page does.
  virtual void hold_page() = 0;
  // The documents that the browser shows now, the top document first, then its frames'; empty
  // when no document can be reached yet.
  virtual std::vector<std::shared_ptr<DocumentView>> bind_documents() = 0;
};

// ---------------------------------------------------------------------------------------------
// Page operations.

inline constexpr int PAGE_WAIT_TIMEOUT_MS = 20000;
inline constexpr int PAGE_BIND_RETRY_MS = 200;
inline constexpr int PAGE_LOAD_POLL_MS = 500;
inline constexpr int FRAME_LOAD_POLL_MS = 200;
inline constexpr int PAGE_SETTLE_MS = 100;
inline constexpr int64_t PAGE_SOURCE_LIMIT = 474546;
extern const char* const PAGE_SOURCE_TOO_LARGE;  // "框架源码过大，获取失败！" in GBK

// Picks one element of a kind among the bound documents: a whole number n (the n-th, counted from
// 1 across the documents in list order), or name==value (the first element whose attribute of
// that name, compared without regard to case, equals the value once ASCII and full-width spaces
// are trimmed from both ends of each; an empty value matches nothing). skip passes over that many
// matches; document 0 means every bound document, n >= 1 only the n-th.
struct ElementLocator {
  Text text;
  int skip = 0;
  int document = 0;
};

class Runtime;
class Control;

// The browser control's navigation: both start loading and return at once.
void browser_navigate(Control& browser, const std::string& address);
void browser_refresh(Control& browser);
// The address of the top document that the browser shows now, bound afresh; empty when no
// document can be reached or the page does not answer.
Text browser_address(Control& browser);
void browser_hold_page(Control& browser);

// The page operations of a web page object: bound by each page wait to the documents of a
// browser control, the top document first.
class WebPageOps {
 public:
  explicit WebPageOps(Runtime& runtime);
  ~WebPageOps();

  // Waits, dispatching program events, until the page of the browser behind `handle` has loaded
  // (true) or the time-out has passed (false); binds the documents on each poll.
  bool wait_page_loaded(intptr_t handle, int timeout_ms = 0);
  Text get_form_html(const ElementLocator& locator);
  bool click_button(const ElementLocator& locator);
  bool click_link(const ElementLocator& locator);
  Text get_link_text(const ElementLocator& locator);
  // The outer HTML of the document's element; PAGE_SOURCE_TOO_LARGE instead when the document's
  // reported file size, or the source itself in GBK, is above PAGE_SOURCE_LIMIT bytes; empty when
  // unbound.
  Text get_page_source(int document = 1);

  const std::vector<std::shared_ptr<DocumentView>>& bound_documents() const { return bound_; }

 private:
  Runtime& runtime_;
  std::vector<std::shared_ptr<DocumentView>> bound_;
};

// The tags of the void elements, which serialise as their start tag alone, with no content and
// no end tag: the HTML void elements with the legacy ones that the browser control still
// serialises so (BASEFONT, BGSOUND, FRAME, KEYGEN). The one list for every backend and path.
inline constexpr std::array<std::string_view, 18> VOID_TAGS = {
    "AREA", "BASE",  "BASEFONT", "BGSOUND", "BR",   "COL",   "EMBED",  "FRAME", "HR",
    "IMG",  "INPUT", "KEYGEN",   "LINK",    "META", "PARAM", "SOURCE", "TRACK", "WBR"};
// Whether an upper-case tag is in VOID_TAGS.
bool is_void_tag(std::string_view tag);

// The IE-style serialisation of one element: upper-case tag and attribute names, a ticked box as
// the bare attribute CHECKED.
Text serialize_element(const ElementData& element);
// The form text: "<FORM", the form tag's attributes, ">", CR LF, each element's HTML and CR LF,
// "</FORM>"; for no form, "<FORM>" CR LF "</FORM>".
Text form_text(const FormData* form);

}  // namespace ferrowick
