// Element locators, the form text and the page wait's binding over scripted documents.
#include <gtest/gtest.h>

#include "platform/browser.h"
#include "platform/encoding.h"
#include "platform/runtime.h"
#include "platform/sim/sim_backend.h"

namespace ferrowick {
namespace {

// The attributes keep the order they are given in, and the expected strings below depend on it.
// `checked` is a state of its own, apart from any attribute of that name.
ElementData make(Text tag, std::vector<std::pair<Text, Text>> attributes, Text text = "",
                 bool checked = false, Text inner_html = "") {
  ElementData e;
  e.tag = std::move(tag);
  e.attributes = std::move(attributes);
  e.inner_text = std::move(text);
  e.checked = checked;
  e.inner_html = std::move(inner_html);
  return e;
}

TEST(PageOps, SerialisationAndFormText) {
  // Tag and attribute names come out in capitals. The "checked" attribute is dropped because the
  // element's own state is false, and only the value with a space gets quotes.
  EXPECT_EQ(serialize_element(
                make("input", {{"type", "checkbox"}, {"checked", ""}, {"name", "a b"}}, "", false)),
            "<INPUT TYPE=checkbox NAME=\"a b\">");
  // The reverse case: no such attribute, but the state is true, so CHECKED is written.
  EXPECT_EQ(serialize_element(make("INPUT", {{"type", "checkbox"}}, "", true)),
            "<INPUT TYPE=checkbox CHECKED>");
  EXPECT_EQ(serialize_element(make("SELECT", {{"name", "s"}}, "", false, "<option>1</option>")),
            "<SELECT NAME=s><option>1</option></SELECT>");
  FormData f;
  f.form = make("form", {{"action", "/login"}, {"method", "post"}});
  // Each element gets a line of its own between the form's start and end tags, with CRLF after
  // every line but the last.
  f.elements = {make("INPUT", {{"type", "text"}}), make("INPUT", {{"type", "radio"}}, "", true)};
  EXPECT_EQ(form_text(&f),
            "<FORM ACTION=\"/login\" METHOD=post>\r\n<INPUT TYPE=text>\r\n"
            "<INPUT TYPE=radio CHECKED>\r\n</FORM>");
  EXPECT_EQ(form_text(nullptr), "<FORM>\r\n</FORM>");
}

// A void element is its start tag alone, whatever content it was given; any other tag keeps its
// content and end tag.
TEST(PageOps, VoidTagsSerialiseWithoutContentOrEndTag) {
  for (std::string_view tag : VOID_TAGS) {
    // "c" is passed both as text and as inner HTML, so content leaking from either would show up
    // in the result.
    EXPECT_EQ(serialize_element(make(Text(tag), {{"id", "x"}}, "c", false, "c")),
              "<" + Text(tag) + " ID=x>");
  }
  // Names that could be mistaken for void ones; adding one of them to VOID_TAGS would fail here.
  for (const char* tag : {"SPAN", "SELECT", "TEXTAREA", "ISINDEX", "NEXTID", "MENUITEM"}) {
    EXPECT_EQ(serialize_element(make(tag, {}, "c", false, "c")),
              "<" + Text(tag) + ">c</" + Text(tag) + ">");
  }
}

// What a test keeps after the run: the simulator with its events, the clicks as "control:text",
// and the link text found by the body.
struct Bound {
  SimBackend sim;
  std::vector<std::string> clicked;
  Text link_text;
};

// Runs `body` with a web page bound to a browser showing the documents.
void with_page(Bound& b, std::vector<SimDocument> documents,
               const std::function<void(WebPageOps&)>& body) {
  // The documents are captured by value, so the page can be built again on each load.
  b.sim.set_page("p", [documents] { return SimPage{0, documents}; });
  b.sim.run(
      [&](Runtime& runtime) {
        WindowDesc w;
        w.name = "w";
        ControlDesc browser;
        browser.name = "browser";
        browser.kind = ControlKind::Browser;
        w.controls.push_back(browser);
        Window* window = runtime.load_window(w);
        Control& c = window->control("browser");
        browser_navigate(c, "p");
        WebPageOps page(runtime);
        // Binds `page` to the browser control through its handle and waits for the load. Without
        // this the operations have no page to work on, as the unbound case in the last test shows.
        page.wait_page_loaded(runtime.get_unit_window_handle(&c));
        body(page);
        return 0;
      },
      1000000);
  // Collected once the run is over, so `clicked` is still empty while the body runs.
  for (const SimEvent& e : b.sim.events_of(SimEventKind::Click))
    b.clicked.push_back(e.control + ":" + e.text);
}

TEST(PageOps, Locators) {
  SimDocument top, frame;
  auto link = [](Text text, Text id) {
    return SimDocument::Element{ElementKind::Link, make("A", {{"id", id}}, text), ""};
  };
  // Three links whose trimmed texts are "one", "two" and "two". The bytes E3 80 80 are the
  // ideographic space U+3000, which tests that trimming covers more than the ASCII space.
  top.elements = {link(" one ", "a"), link(utf8_to_gbk("\xE3\x80\x80two"), "b"), link("two", "c")};
  frame.elements = {link("three", "d"), link("two", "e")};
  // The locator's fields one by one: GCC 12 at -O3 warns falsely about a table of nested
  // aggregates with strings.
  struct Case {
    const char* locator;
    int skip, document;
    Text text;  // the link text found, empty for none
  };
  // Plain numbers count from 1 across the documents: 4 is the frame's first link, and 6 is past
  // the five there are. With a document given, counting starts afresh, so "1" in document 2 is
  // "three". A text match ignores spaces around the link's text but returns it untrimmed. Skipping
  // two matches of "two" leads into the frame, and skipping three finds nothing. Key names ignore
  // case, and an empty value matches nothing.
  const Case cases[] = {
      {"1", 0, 0, " one "},
      {"4", 0, 0, "three"},
      {"6", 0, 0, ""},
      {"01", 0, 0, ""},
      {"0", 0, 0, ""},
      {"innerText==one", 0, 0, " one "},
      {"INNERTEXT==two", 0, 0, utf8_to_gbk("\xE3\x80\x80two")},
      {"innerText==two", 1, 0, "two"},
      {"innerText==two", 2, 0, "two"},
      {"innerText==two", 3, 0, ""},
      {"innerText==two", 0, 2, "two"},
      {"innerText==three", 0, 1, ""},
      {"ID==  c ", 0, 0, "two"},
      {"id==", 0, 0, ""},
      {"id==  ", 0, 0, ""},
      {"nosuch==x", 0, 0, ""},
      {"1", 0, 2, "three"},
  };
  for (const Case& c : cases) {
    Bound b;
    const ElementLocator locator{c.locator, c.skip, c.document};
    with_page(b, {top, frame},
              [&](WebPageOps& page) { b.link_text = page.get_link_text(locator); });
    EXPECT_EQ(b.link_text, c.text) << c.locator << " skip " << c.skip << " doc " << c.document;
  }
}

TEST(PageOps, ButtonsCountInputsOfEveryDocumentFirst) {
  SimDocument top, frame;
  auto button = [](ElementKind kind, Text name) {
    return SimDocument::Element{
        kind, make(kind == ElementKind::InputButton ? "INPUT" : "BUTTON", {{"name", name}}, name),
        ""};
  };
  // In both documents the BUTTON stands before the INPUT, so plain document order would give B1 as
  // number 1 and fail the test.
  top.elements = {button(ElementKind::ButtonElement, "B1"), button(ElementKind::InputButton, "I1")};
  frame.elements = {button(ElementKind::ButtonElement, "B2"),
                    button(ElementKind::InputButton, "I2")};
  for (const auto& [locator, expected] : std::vector<std::pair<Text, std::string>>{
           {"1", "INPUT:I1"}, {"2", "INPUT:I2"}, {"3", "BUTTON:B1"}, {"4", "BUTTON:B2"}}) {
    Bound b;
    // `locator` is a structured binding, which lambdas could not capture by name before C++20; the
    // init-capture gives the lambda a reference of its own.
    with_page(b, {top, frame},
              [&, &locator = locator](WebPageOps& page) { page.click_button({locator}); });
    ASSERT_EQ(b.clicked.size(), 1u) << locator;
    EXPECT_EQ(b.clicked[0], expected);
  }
}

TEST(PageOps, PageSourceLimitAndUnboundPages) {
  // The reported file size and the source itself are each held to the limit: a page that
  // scripts built has a small file and a long source.
  const struct {
    // With -1 no size is reported, and only the length of the source is tested.
    int64_t file_size;
    std::size_t source_bytes;
    // 474546 still passes and 474547 does not, for either measure; exceeding one is enough, as
    // with a file of 200 and a source of 474547.
    bool too_large;
  } cases[] = {
      {474546, 14, false}, {474547, 14, true},      {-1, 14, false},      {200, 474546, false},
      {200, 474547, true}, {474546, 474546, false}, {200, 2000000, true},
  };
  for (const auto& c : cases) {
    Bound b;
    SimDocument d;
    // The two tags take 6 + 7 = 13 bytes, so 14 source bytes mean a single x between them.
    d.source = "<html>" + std::string(c.source_bytes - 13, 'x') + "</html>";
    ASSERT_EQ(d.source.size(), c.source_bytes);
    d.file_size = c.file_size;
    Text source;
    with_page(b, {d}, [&](WebPageOps& page) { source = page.get_page_source(1); });
    // A page over the limit yields a fixed text in place of its source, not a shortened source.
    EXPECT_EQ(source, c.too_large ? Text(PAGE_SOURCE_TOO_LARGE) : d.source)
        << c.file_size << " " << c.source_bytes;
  }
  SimBackend sim;
  // Starts as something other than empty, so that the final check proves the call itself returned
  // an empty source.
  Text source = "unset";
  sim.run(
      [&](Runtime& runtime) {
        WebPageOps page(runtime);
        EXPECT_FALSE(
            page.wait_page_loaded(0));  // no such control: the wait gives up at its time-out
        source = page.get_page_source(1);
        return 0;
      },
      1000000);
  EXPECT_EQ(source, "");
}

}  // namespace
}  // namespace ferrowick
