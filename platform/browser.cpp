/*
 * Finds, reads and clicks elements in the pages that a window's browser control shows, and writes
 * them out as IE-style HTML text. WebPageOps::wait_page_loaded fills bound_ with the top document
 * and its frames; the form, click, link and source operations read that list, so they find nothing
 * until a wait has bound it. An element query copies the elements out of the documents, lets pick
 * choose one by its locator, then clicks the original or returns text from the copy.
 */
#include "platform/browser.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/runtime.h"
#include "platform/window.h"

namespace ferrowick {

const char* const PAGE_SOURCE_TOO_LARGE =
    "\xBF\xF2\xBC\xDC\xD4\xB4\xC2\xEB\xB9\xFD\xB4\xF3\xA3\xAC\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC\xA3"
    "\xA1";

namespace {

constexpr char FULL_WIDTH_SPACE[] = "\xA1\xA1";

// Removes ASCII and full-width spaces from both ends, stepping by GBK character.
Text trim_spaces(std::string_view text) {
  // The walk goes forward by character because the bytes A1 A1 can also straddle two characters,
  // as in B0 A1 A1 A3. For " ab c " begin stops at 1 and end at 5, which gives "ab c"; a text of
  // spaces alone leaves end at begin and gives an empty text.
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (text[begin] == ' ') {
      ++begin;
    } else if (text.compare(begin, 2, FULL_WIDTH_SPACE) == 0) {
      begin += 2;
    } else {
      break;
    }
  }
  // The end of the content: the end of the last character that is no space.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const bool two_byte = static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size();
    const std::size_t len = two_byte ? 2 : 1;
    const bool space = text[i] == ' ' || (two_byte && text.compare(i, 2, FULL_WIDTH_SPACE) == 0);
    i += len;
    if (!space) end = i;
  }
  return Text(text.substr(begin, end - begin));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char other than EOF, and GBK
           // bytes are negative where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

Text upper(std::string_view s) {
  Text out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The value that a locator's name names: an attribute, or one of the properties a page offers.
const Text* locator_value(const ElementData& e, std::string_view name) {
  // These two names are tested first, so they win over attributes of the same name. The pointer
  // returned points into e and lasts only as long as that element.
  if (equals_ignoring_case(name, "innerText")) return &e.inner_text;
  if (equals_ignoring_case(name, "innerHTML")) return &e.inner_html;
  for (const auto& [attr, value] : e.attributes) {
    if (equals_ignoring_case(attr, name)) return &value;
  }
  return nullptr;
}

// The whole number that a locator text is, exactly in decimal form; -1 when it is none.
int locator_number(std::string_view text) {
  // Nine digits at most keep n within int. A leading zero makes the text no number, so "0" and
  // "07" give -1 and pick goes on to look for "==".
  if (text.empty() || text.size() > 9 || text[0] == '0') return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A copy of an element with what a click needs to reach the original. The document pointer does
// not own, so the bound list has to outlive the candidate.
struct Candidate {
  DocumentView* document;
  ElementKind kind;
  int index;  // within the document's elements of that kind
  ElementData element;
};

std::vector<Candidate> collect(const std::vector<std::shared_ptr<DocumentView>>& bound,
                               const std::vector<ElementKind>& kinds, int document) {
  std::vector<Candidate> out;
  // Kind is the outer loop, so numbers run through one kind in all documents before the next. With
  // two documents that each hold one INPUT button and one BUTTON, 1 and 2 are the INPUTs, 3 and 4
  // the BUTTONs.
  for (ElementKind kind : kinds) {
    for (std::size_t d = 0; d < bound.size(); ++d) {
      if (document >= 1 && static_cast<std::size_t>(document) != d + 1) continue;
      std::vector<ElementData> elements = bound[d]->elements(kind);
      for (std::size_t i = 0; i < elements.size(); ++i) {
        out.push_back({bound[d].get(), kind, static_cast<int>(i), std::move(elements[i])});
      }
    }
  }
  return out;
}

// The index in `candidates` that the locator picks, or -1.
template <typename Element>
int pick(const std::vector<Element>& candidates, const ElementLocator& locator,
         const ElementData& (*element_of)(const Element&)) {
  const int n = locator_number(locator.text);
  // A number decides alone: skip is not used, and a number past the last candidate picks nothing.
  // With 3 candidates "3" gives index 2 and "4" gives -1.
  if (n >= 1) return n <= static_cast<int>(candidates.size()) ? n - 1 : -1;
  const std::size_t sep = locator.text.find("==");
  if (sep == Text::npos) return -1;
  const Text name = locator.text.substr(0, sep);
  const Text value = trim_spaces(std::string_view(locator.text).substr(sep + 2));
  if (value.empty()) return -1;
  int skip = std::max(locator.skip, 0);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Text* v = locator_value(element_of(candidates[i]), name);
    if (!v || trim_spaces(*v) != value) continue;
    // Counts down over the matches: with skip 1 and matches at 0 and 3, the first lowers skip to 0
    // and the second returns 3.
    if (skip-- == 0) return static_cast<int>(i);
  }
  return -1;
}

const ElementData& candidate_element(const Candidate& c) { return c.element; }
const ElementData& form_element(const FormData& f) { return f.form; }

// Clicks the element of `kinds` that the locator picks; false when it picks none.
bool click_picked(const std::vector<std::shared_ptr<DocumentView>>& bound,
                  const std::vector<ElementKind>& kinds, const ElementLocator& locator) {
  std::vector<Candidate> candidates = collect(bound, kinds, locator.document);
  const int i = pick<Candidate>(candidates, locator, candidate_element);
  if (i < 0) return false;
  candidates[i].document->click(candidates[i].kind, candidates[i].index);
  return true;
}

bool is_checkable(const ElementData& e) {
  if (upper(e.tag) != "INPUT") return false;
  const Text* type = locator_value(e, "type");
  return type && (equals_ignoring_case(*type, "checkbox") || equals_ignoring_case(*type, "radio"));
}

Text attribute_value(std::string_view value) {
  // A value goes unquoted only when it is not empty and holds just letters, digits, '-', '_' and
  // '.'. So text-1 stays bare, a b gains quotes, and an empty value becomes a pair of quotes.
  const bool bare = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
  if (bare) return Text(value);
  Text out = "\"";
  for (char c : value) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

bool is_void_tag(std::string_view tag) {
  return std::find(VOID_TAGS.begin(), VOID_TAGS.end(), tag) != VOID_TAGS.end();
}

Text serialize_element(const ElementData& element) {
  const Text tag = upper(element.tag);
  const bool checkable = is_checkable(element);
  // Appended piece by piece, each in place at the end.
  Text out = "<";
  out += tag;
  for (const auto& [name, value] : element.attributes) {
    // The live state of a box, not its source attribute, decides CHECKED.
    if (checkable && equals_ignoring_case(name, "checked")) continue;
    out += ' ';
    out += upper(name);
    out += '=';
    out += attribute_value(value);
  }
  if (checkable && element.checked) out += " CHECKED";
  out += '>';
  if (!is_void_tag(tag)) {
    out += element.inner_html;
    out += "</";
    out += tag;
    out += '>';
  }
  return out;
}

Text form_text(const FormData* form) {
  Text out = "<FORM";
  if (form) {
    const Text html = serialize_element(form->form);
    const std::size_t open = html.find("<FORM");
    const std::size_t close = open == Text::npos ? Text::npos : html.find('>', open);
    // Skips the 5 characters of "<FORM" and stops before the '>'. With ID=f as the only attribute,
    // open is 0 and close 10, so 5 characters from position 5 give " ID=f".
    if (close != Text::npos) out += html.substr(open + 5, close - open - 5);
  }
  out += ">\r\n";
  if (form) {
    for (const ElementData& e : form->elements) out += serialize_element(e) + "\r\n";
  }
  return out + "</FORM>";
}

void browser_navigate(Control& browser, const std::string& address) {
  if (browser.browser) browser.browser->navigate(address);
}

void browser_refresh(Control& browser) {
  if (browser.browser) browser.browser->refresh();
}

Text browser_address(Control& browser) {
  if (!browser.browser) return Text();
  const std::vector<std::shared_ptr<DocumentView>> documents = browser.browser->bind_documents();
  return documents.empty() ? Text() : documents.front()->address();
}

void browser_hold_page(Control& browser) {
  if (browser.browser) browser.browser->hold_page();
}

WebPageOps::WebPageOps(Runtime& runtime) : runtime_(runtime) {}

WebPageOps::~WebPageOps() = default;

bool WebPageOps::wait_page_loaded(intptr_t handle, int timeout_ms) {
  const int64_t limit = timeout_ms > 0 ? timeout_ms : PAGE_WAIT_TIMEOUT_MS;
  const int64_t start = runtime_.now_ms();
  auto timed_out = [&] { return runtime_.now_ms() - start > limit; };
  for (;;) {
    // The handle is looked up and the documents are bound again on every pass, since the sleeps
    // dispatch program events and the page may replace its documents meanwhile. A handle with no
    // browser is polled until the time-out, like a browser with no document.
    BrowserControl* browser = runtime_.browser_for_handle(handle);
    bound_ = browser ? browser->bind_documents() : std::vector<std::shared_ptr<DocumentView>>();
    if (bound_.empty()) {
      // No document to reach yet. The time-out bounds this phase too, so that a browser that never
      // shows a document cannot hold the caller for ever.
      if (timed_out()) return false;
      runtime_.sleep_pumping_messages(PAGE_BIND_RETRY_MS);
      continue;
    }
    if (bound_.front()->ready_state() == "complete") break;
    if (timed_out()) return false;
    runtime_.sleep_pumping_messages(PAGE_LOAD_POLL_MS);
  }
  // A page without frames gets a fixed pause after loading, which is not checked against the
  // limit.
  if (bound_.size() == 1) {
    runtime_.sleep_pumping_messages(PAGE_SETTLE_MS);
    return true;
  }
  // The documents are not bound afresh from here: a copy keeps them while handlers run.
  const std::vector<std::shared_ptr<DocumentView>> documents = bound_;
  // Starts at 1 because the top document is complete already. Frames with no body text are not
  // waited for, and the others share the one limit counted from start.
  for (std::size_t i = 1; i < documents.size(); ++i) {
    if (documents[i]->body_inner_text().empty()) continue;
    while (documents[i]->ready_state() != "complete") {
      runtime_.sleep_pumping_messages(FRAME_LOAD_POLL_MS);
      if (timed_out()) return false;
    }
  }
  return true;
}

Text WebPageOps::get_form_html(const ElementLocator& locator) {
  std::vector<FormData> forms;
  for (std::size_t d = 0; d < bound_.size(); ++d) {
    if (locator.document >= 1 && static_cast<std::size_t>(locator.document) != d + 1) continue;
    for (FormData& f : bound_[d]->forms()) forms.push_back(std::move(f));
  }
  const int i = pick<FormData>(forms, locator, form_element);
  return form_text(i >= 0 ? &forms[i] : nullptr);
}

bool WebPageOps::click_button(const ElementLocator& locator) {
  return click_picked(bound_, {ElementKind::InputButton, ElementKind::ButtonElement}, locator);
}

bool WebPageOps::click_link(const ElementLocator& locator) {
  return click_picked(bound_, {ElementKind::Link}, locator);
}

Text WebPageOps::get_link_text(const ElementLocator& locator) {
  std::vector<Candidate> links = collect(bound_, {ElementKind::Link}, locator.document);
  const int i = pick<Candidate>(links, locator, candidate_element);
  return i >= 0 ? links[i].element.inner_text : Text();
}

Text WebPageOps::get_page_source(int document) {
  // Documents count from 1 here, and 0 gives an empty text instead of meaning every document as it
  // does in a locator.
  if (document < 1 || static_cast<std::size_t>(document) > bound_.size()) return Text();
  DocumentView& d = *bound_[document - 1];
  if (!d.alive()) return Text();
  // Spares serialising a page already reported as over the limit; exactly PAGE_SOURCE_LIMIT bytes
  // still pass.
  if (d.file_size() > PAGE_SOURCE_LIMIT) return PAGE_SOURCE_TOO_LARGE;
  // A page that scripts built can be far longer than its file: the source is measured too.
  DocumentView::Source source = d.document_source(PAGE_SOURCE_LIMIT);
  if (source.too_large || static_cast<int64_t>(source.text.size()) > PAGE_SOURCE_LIMIT) {
    return PAGE_SOURCE_TOO_LARGE;
  }
  return std::move(source.text);
}

}  // namespace ferrowick
