// The Qt WebEngine browser control against pages served on loopback.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "platform/browser.h"
#include "platform/encoding.h"
#include "platform/qt/qt_browser.h"
#include "tests/qt/qt_test_support.h"

namespace ferrowick {
namespace {

using qt_test::spin_for;
using qt_test::spin_until;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

// Drives QtBrowserControl over a real web view and checks what its document views report and how
// it navigates, holds and replaces pages. A test registers replies on a loopback server,
// navigates, and runs the Qt event loop until the bound documents show an expected text. Meanwhile
// the server's threads answer and count the requests, so a test can also tell which fetches took
// place. Handlers run on those threads, which is why the counters they share with a test are
// atomic. The void tag tests at the end reuse the fixture to compare the browser's serialisation
// with the program's.
constexpr int LOAD_TIMEOUT_MS = 10000;
// A source limit that no test page reaches.
constexpr int64_t NO_LIMIT = int64_t{1} << 40;

// The literals in this source are UTF-8 while the document views answer in GBK, so expected texts
// with Chinese characters pass through here. ASCII text is the same in both and is compared
// directly.
Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// ---------------------------------------------------------------------------------------------
// A small HTTP/1.1 server on 127.0.0.1 (a port of its own), one thread per connection.

struct Request {
  std::string path;  // without the query
  // The value alone, without the header's name; empty when the browser sent no cookie.
  std::string cookie;
};

// Tests fill this with designated initialisers, which C++ accepts only in declaration order, so
// moving a field breaks the routes that name it. The defaults describe a complete HTML page sent
// at once.
struct Reply {
  std::string body;
  std::string status = "200 OK";
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::string> headers;    // extra header lines
  int delay_ms = 0;                    // before anything is sent
  size_t hold_at = std::string::npos;  // a pause after this many bytes of the body...
  int hold_ms = 0;                     // ...of this length
};

// One thread accepts connections and gives each a thread of its own, so a delayed or held reply
// does not block the others. The mutex guards the connection list, the routes and the counts. The
// listener and the port are set before the acceptor starts, and the stop flag is atomic, so these
// are read without the lock.
class LoopbackServer {
 public:
  using Handler = std::function<Reply(const Request&)>;

  LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below. Several servers
    // can therefore run side by side, as the frame test needs.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // No acceptor thread has been started at this point. The destructor copes with that: it
      // joins only a joinable thread and closes the listener only if it was opened.
      ADD_FAILURE() << "loopback server could not listen";
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // The order matters. Once the acceptor is joined, no further connection thread can be added, so
  // the list swapped out is complete. Those threads are joined without the lock, because serve
  // takes the same mutex and joining under it could deadlock. The listener is closed last, when
  // nothing polls it any more.
  ~LoopbackServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    for (std::thread& connection : connections) connection.join();
    if (listener_ >= 0) close(listener_);
  }

  void route(const std::string& path, Reply reply) {
    route(path, [reply](const Request&) { return reply; });
  }
  // A second route for a path replaces the first. The lock allows routes to be added while the
  // server is already answering, as several tests do between navigations.
  void route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Counts by path without the query, paths that have no route included. The lookup adds a zero
  // entry for a path not asked for yet, so this cannot be const.
  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    return counts_[path];
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 50 ms limit brings the loop back to the stop flag even when no connection comes. A
      // timeout and an error both just go round again.
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // The lock covers the start of the thread, so the new thread waits in serve until the list
      // is updated. Finished threads stay in the list until the destructor joins them.
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, connection] {
        serve(connection);
        close(connection);
      });
    }
  }

  // Waits up to `ms` in short steps; false when the server is stopping.
  bool pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (stopping_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The flag is read once more, so a stop that falls into the last sleep still ends the reply.
    return !stopping_;
  }

  static bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      // A send may take only part of the bytes, so the loop drops what went out and goes on with
      // the rest. MSG_NOSIGNAL turns a write to a connection that the browser has closed into an
      // error return; otherwise SIGPIPE would end the whole test process.
      const ssize_t sent = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // Answers one request and leaves closing the connection to the thread that called it. Each early
  // return therefore drops the connection with no reply or an incomplete one. Only the request
  // line and the cookie are used.
  void serve(int connection) {
    std::string head;
    char buffer[4096];
    // The head may arrive in several pieces, so reading goes on until the blank line that ends it.
    // It gives up after five seconds without data, and stops collecting at 64 KiB.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd waiting{connection, POLLIN, 0};
      if (stopping_ || poll(&waiting, 1, 5000) <= 0) return;
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<size_t>(got));
    }
    std::istringstream lines(head);
    std::string method, target, line;
    lines >> method >> target;
    Request request;
    // Without a question mark find gives npos, and the substring is then the whole target.
    request.path = target.substr(0, target.find('?'));
    while (std::getline(lines, line)) {
      // getline leaves the carriage return on the line. The value starts at index 8, after the
      // name, colon and space, and size - 9 also drops that last character: "Cookie: a=b" with its
      // carriage return has 12 characters, which gives the 3 of "a=b".
      if (line.rfind("Cookie:", 0) == 0) request.cookie = line.substr(8, line.size() - 9);
    }
    Handler handler;
    {
      // The handler is copied under the lock and called after it is released, so a slow handler
      // does not hold up other connections. The count goes up before the reply is made, so it
      // includes requests whose reply is never finished.
      std::lock_guard lock(mutex_);
      ++counts_[request.path];
      if (auto found = routes_.find(request.path); found != routes_.end()) {
        handler = found->second;
      }
    }
    Reply reply;
    std::string status = "200 OK";
    if (handler) {
      reply = handler(request);
      status = reply.status;
    } else {
      status = "404 Not Found";
      reply.body = "<html><body>not found</body></html>";
    }
    // Content-Length states the full body even when a part of it is held back, so the browser
    // keeps waiting for the rest. The Connection header matches serve, which takes one request per
    // connection.
    std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + reply.content_type +
                           "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n";
    for (const std::string& header : reply.headers) response += header + "\r\n";
    response += "\r\n";
    if (reply.delay_ms > 0 && !pause(reply.delay_ms)) return;
    // With hold_at left at npos this is the whole body and the second send is skipped. The slow
    // page further down has 54 bytes and holds at 29, so 29 bytes go out, then the pause, then 25.
    const size_t first = std::min(reply.hold_at, reply.body.size());
    if (!send_all(connection, response + reply.body.substr(0, first))) return;
    if (first < reply.body.size()) {
      if (!pause(reply.hold_ms)) return;
      send_all(connection, std::string_view(reply.body).substr(first));
    }
    shutdown(connection, SHUT_WR);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::map<std::string, Handler> routes_;
  std::map<std::string, int> counts_;
};

// The loopback HTTPS server of tests/fixtures/web/tls_server.py over one directory.
class TlsServer {
 public:
  // The server's first line of output has to be its port; the constructor waits up to ten seconds
  // for it. The port stays 0 when the process does not start, stays silent or prints something
  // that is not a number, so a test has to check it before use.
  TlsServer(const std::string& directory, const qt_test::CertificateFiles& certificate) {
    process_.setProgram(QStringLiteral("python3"));
    process_.setArguments({QStringLiteral(FERROWICK_SOURCE_DIR "/tests/fixtures/web/tls_server.py"),
                           QString::fromStdString(directory),
                           QString::fromStdString(certificate.certificate_file),
                           QString::fromStdString(certificate.key_file)});
    process_.start();
    if (process_.waitForStarted(5000) && process_.waitForReadyRead(10000)) {
      port_ = process_.readLine().trimmed().toInt();
    }
  }
  ~TlsServer() {
    // The process is asked to end first and killed only after three seconds. The last wait lets it
    // finish before its QProcess object is destroyed.
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  QProcess process_;
  int port_ = 0;
};

// ---------------------------------------------------------------------------------------------

std::string attribute(const ElementData& element, const std::string& name) {
  // Names are compared exactly, in the case in which the document view gives them. The fallback
  // text is not empty, so a missing attribute can be told from one with an empty value, such as a
  // bare checked.
  for (const auto& [key, value] : element.attributes) {
    if (key == name) return value;
  }
  return "<none>";
}

std::vector<std::string> ids(const std::vector<ElementData>& elements) {
  std::vector<std::string> result;
  for (const ElementData& element : elements) result.push_back(attribute(element, "id"));
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page of exactly `size` bytes.
std::string page_of_size(size_t size) {
  // The filler stands in a comment, so the visible text is the same at each size. The front has 64
  // bytes and the back 17, so a size of 200 gets 119 filler bytes. A size below 81 would wrap the
  // unsigned subtraction round to a huge count.
  const std::string front = "<html><head><title>size</title></head><body><p>size page</p><!--";
  const std::string back = "--></body></html>";
  std::string page = front;
  page.append(size - front.size() - back.size(), 'x');
  return page + back;
}

// The main window's browser control: a view at 23, 317, 529, 241 of a window, as the window
// backend builds it.
class QtBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(560, 312);
    // The window owns the view as its parent, so this plain pointer is valid only until the window
    // is reset.
    view_ = new QWebEngineView(window_.get());
    view_->setGeometry(23, 317, 529, 241);
    control_ = std::make_unique<QtBrowserControl>(view_);
    window_->show();
  }

  void TearDown() override {
    // The control goes first because it was built on the view, which the window deletes along with
    // itself.
    control_.reset();
    window_.reset();
    spin_for(0);
  }

  // Starts a navigation and waits until the page reports the end of its load.
  bool navigate_and_wait(const std::string& url) {
    // The signal is connected before the navigation starts, so an early end cannot be missed, and
    // disconnected before returning, since the lambda refers to a local flag. The success value is
    // ignored: a failed load also counts as ended, which the certificate test relies on.
    bool finished = false;
    const QMetaObject::Connection connection = QObject::connect(
        control_->page(), &QWebEnginePage::loadFinished, [&finished](bool) { finished = true; });
    control_->navigate(url);
    const bool done = spin_until([&] { return finished; }, LOAD_TIMEOUT_MS);
    QObject::disconnect(connection);
    return done;
  }

  // Opens a page and gives its documents once the top one is complete.
  std::vector<std::shared_ptr<DocumentView>> open(const std::string& url) {
    // The end of the load is not taken as proof that the document is complete, so the documents
    // are bound again until the top one says so. A timeout only records a failure and may return
    // an empty list, so a caller has to assert the size before it indexes the result.
    EXPECT_TRUE(navigate_and_wait(url)) << url;
    std::vector<std::shared_ptr<DocumentView>> documents;
    EXPECT_TRUE(spin_until(
        [&] {
          documents = control_->bind_documents();
          return !documents.empty() && documents[0]->ready_state() == "complete";
        },
        LOAD_TIMEOUT_MS))
        << url;
    return documents;
  }

  // Waits until the top document's text holds `marker` (UTF-8); gives the documents then.
  std::vector<std::shared_ptr<DocumentView>> wait_for_top_text(const std::string& marker) {
    std::vector<std::shared_ptr<DocumentView>> documents;
    EXPECT_TRUE(spin_until(
        [&] {
          // Binding anew on each turn finds the marker in a document that has replaced the earlier
          // one too. Views bound before the change stay with their old document. An empty list
          // counts as not yet there, since a page may be between two documents.
          documents = control_->bind_documents();
          return !documents.empty() &&
                 documents[0]->body_inner_text().find(gbk(marker)) != std::string::npos;
        },
        LOAD_TIMEOUT_MS))
        << marker;
    return documents;
  }

  // Runs a script in the page's own world, as its scripts would.
  void run_page_script(const QString& script) { control_->page()->runJavaScript(script); }

  // GoogleTest builds a new fixture for each test, so request counts start at zero and routes do
  // not carry over from one test to the next.
  LoopbackServer server_;
  std::unique_ptr<QWidget> window_;
  QWebEngineView* view_ = nullptr;
  std::unique_ptr<QtBrowserControl> control_;
};

// The wait between the queries gives a document that comes up late the time to show. A refresh
// with nothing loaded must not bring one up either.
TEST_F(QtBrowserTest, NoDocumentBeforeTheFirstNavigation) {
  EXPECT_THAT(control_->bind_documents(), IsEmpty());
  spin_for(200);
  EXPECT_THAT(control_->bind_documents(), IsEmpty());
  control_->refresh();
  spin_for(200);
  EXPECT_THAT(control_->bind_documents(), IsEmpty());
}

TEST_F(QtBrowserTest, FormsGiveAttributesElementsAndTheLiveCheckedState) {
  server_.route("/forms", Reply{.body = R"HTML(<html><head><title>forms</title></head><body>
<form id="first" NAME="login" action="/go" Method="GET" data-note="登录">
<input type="text" name="user" value="张三">
<input type="checkbox" name="ticked" checked>
<input type="checkbox" name="unticked">
<input type="checkbox" name="ticked_by_script">
<input type="checkbox" name="cleared_by_script" checked>
<input type="radio" name="choice" value="1" checked>
<select name="pick"><option value="a">甲</option></select>
<textarea name="note">文本</textarea>
<button type="submit" name="go">提交 <b>一</b></button>
</form>
<p>between</p>
<form name="second"><input type="hidden" name="h" value="v"></form>
<p id="state">waiting</p>
<script>
window.addEventListener('load', () => setTimeout(() => {
  document.getElementsByName('ticked_by_script')[0].checked = true;
  document.getElementsByName('cleared_by_script')[0].checked = false;
  document.getElementById('state').textContent = 'script done';
}, 50));
</script>
</body></html>)HTML"});
  open(server_.url("/forms"));
  // The script changes the boxes 50 ms after the load event, which can be later than the complete
  // state that open waits for. Without waiting for its marker the forms could be read with their
  // initial checked state.
  const auto documents = wait_for_top_text("script done");
  ASSERT_EQ(documents.size(), 1u);

  const std::vector<FormData> forms = documents[0]->forms();
  ASSERT_EQ(forms.size(), 2u);
  const FormData& first = forms[0];
  EXPECT_EQ(first.form.tag, "FORM");
  // Attribute names come back in lower case whatever the source wrote, as with NAME and Method,
  // while the value GET keeps its case.
  EXPECT_THAT(first.form.attributes,
              ElementsAre(Pair("id", "first"), Pair("name", "login"), Pair("action", "/go"),
                          Pair("method", "GET"), Pair("data-note", gbk("登录"))));

  struct Expected {
    const char* tag;
    const char* name;
    bool checked;
  };
  // The elements come in document order. The checked column is the live state: ticked_by_script is
  // true without a checked attribute, and cleared_by_script is false although it has one. Elements
  // that cannot be checked give false. The option is not an element of its own; it shows up only
  // in the markup of its select.
  const Expected expected[] = {
      {"INPUT", "user", false},
      {"INPUT", "ticked", true},
      {"INPUT", "unticked", false},
      {"INPUT", "ticked_by_script", true},
      {"INPUT", "cleared_by_script", false},
      {"INPUT", "choice", true},
      {"SELECT", "pick", false},
      {"TEXTAREA", "note", false},
      {"BUTTON", "go", false},
  };
  ASSERT_EQ(first.elements.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(first.elements[i].tag, expected[i].tag);
    EXPECT_EQ(attribute(first.elements[i], "name"), expected[i].name);
    EXPECT_EQ(first.elements[i].checked, expected[i].checked);
  }
  // Attributes as written, in source order; the live state is not an attribute.
  EXPECT_THAT(first.elements[4].attributes,
              ElementsAre(Pair("type", "checkbox"), Pair("name", "cleared_by_script"),
                          Pair("checked", "")));
  EXPECT_THAT(first.elements[3].attributes,
              ElementsAre(Pair("type", "checkbox"), Pair("name", "ticked_by_script")));
  EXPECT_EQ(attribute(first.elements[0], "value"), gbk("张三"));
  EXPECT_EQ(first.elements[0].inner_html, "");
  EXPECT_EQ(first.elements[6].inner_html, gbk("<option value=\"a\">甲</option>"));
  EXPECT_EQ(first.elements[8].inner_text, gbk("提交 一"));
  EXPECT_EQ(first.elements[8].inner_html, gbk("提交 <b>一</b>"));

  // A hidden input counts as an element of its form, and the first form's elements do not run over
  // into the second.
  ASSERT_EQ(forms[1].elements.size(), 1u);
  EXPECT_THAT(forms[1].form.attributes, ElementsAre(Pair("name", "second")));
  EXPECT_EQ(attribute(forms[1].elements[0], "type"), "hidden");

  const std::vector<ElementData> form_elements = documents[0]->elements(ElementKind::Form);
  ASSERT_EQ(form_elements.size(), 2u);
  EXPECT_EQ(attribute(form_elements[1], "name"), "second");
}

// Frames: same-origin documents follow the top one, depth first; cross-origin ones are left
// out. Each document has its own forms, links and file size.
TEST_F(QtBrowserTest, SameOriginFramesFollowTheTopDocument) {
  // The port is part of an origin, so a page from this second server is cross-origin although the
  // host is the same.
  LoopbackServer other_origin;
  other_origin.route("/frame-x", Reply{.body = "<html><body>frame x</body></html>"});
  const std::string frame_b = "<html><head></head><body><p>frame b</p></body></html>";
  server_.route("/frames", Reply{.body = "<html><body><p>top page</p>"
                                         "<iframe src=\"/frame-a\"></iframe>"
                                         "<iframe src=\"" +
                                         other_origin.url("/frame-x") +
                                         "\"></iframe>"
                                         "<iframe src=\"/frame-d\"></iframe>"
                                         "<a id=\"top-link\" href=\"/x\">top link</a>"
                                         "</body></html>"});
  server_.route("/frame-a", Reply{.body = "<html><body><p>frame a</p>"
                                          "<form name=\"in_frame\"><input type=\"submit\" "
                                          "id=\"frame-submit\"></form>"
                                          "<iframe src=\"/frame-b\"></iframe>"
                                          "<a id=\"frame-link\" href=\"/x\">frame link</a>"
                                          "</body></html>"});
  server_.route("/frame-b", Reply{.body = frame_b});
  server_.route("/frame-d", Reply{.body = "<html><body><p>frame d</p></body></html>"});

  const auto documents = open(server_.url("/frames"));
  // The cross-origin frame was fetched, so its absence from the four documents below is not the
  // result of a frame that failed to load.
  ASSERT_EQ(other_origin.requests("/frame-x"), 1);
  ASSERT_EQ(documents.size(), 4u);
  // Frame b is nested in frame a, so depth first it comes before frame d, which stands later in
  // the top page.
  const char* texts[] = {"top page", "frame a", "frame b", "frame d"};
  for (size_t i = 0; i < documents.size(); ++i) {
    EXPECT_THAT(documents[i]->body_inner_text(), HasSubstr(texts[i]));
    EXPECT_EQ(documents[i]->ready_state(), "complete");
  }
  // A document's text leaves out the text of the frames inside it; each frame answers for itself.
  EXPECT_THAT(documents[0]->body_inner_text(), Not(HasSubstr("frame")));

  EXPECT_THAT(documents[0]->forms(), IsEmpty());
  const std::vector<FormData> frame_forms = documents[1]->forms();
  ASSERT_EQ(frame_forms.size(), 1u);
  EXPECT_EQ(attribute(frame_forms[0].form, "name"), "in_frame");
  EXPECT_THAT(ids(documents[1]->elements(ElementKind::InputButton)), ElementsAre("frame-submit"));
  EXPECT_THAT(ids(documents[0]->elements(ElementKind::Link)), ElementsAre("top-link"));
  EXPECT_THAT(ids(documents[1]->elements(ElementKind::Link)), ElementsAre("frame-link"));
  EXPECT_EQ(documents[2]->file_size(), static_cast<int64_t>(frame_b.size()));
  EXPECT_EQ(documents[2]->document_source(NO_LIMIT).text, frame_b);
}

TEST_F(QtBrowserTest, ButtonsOfEachKindInDocumentOrder) {
  server_.route("/buttons", Reply{.body = R"HTML(<html><body>
<button id="b1" onclick="mark('b1')">default type</button>
<input id="i1" type="submit" value="s" onclick="mark('i1')">
<input id="t1" type="text">
<button id="b2" type="RESET" onclick="mark('b2')">reset</button>
<input id="i2" type="BUTTON" value="b" onclick="mark('i2')">
<input id="x1" type="image">
<input id="x2" type="checkbox">
<button id="b3" type="button" onclick="mark('b3')">plain</button>
<input id="i3" type="Reset" onclick="mark('i3')">
<button id="b4" type="bogus" onclick="mark('b4')">unknown type is submit</button>
<p id="out">none</p>
<script>function mark(id) { document.getElementById('out').textContent = id + ' clicked'; }</script>
</body></html>)HTML"});
  const auto documents = open(server_.url("/buttons"));
  ASSERT_EQ(documents.size(), 1u);
  // The input's type is matched without regard to case, so BUTTON and Reset count, while text,
  // image and checkbox inputs do not. Button elements count whatever their type, a missing or
  // unknown one included.
  EXPECT_THAT(ids(documents[0]->elements(ElementKind::InputButton)), ElementsAre("i1", "i2", "i3"));
  EXPECT_THAT(ids(documents[0]->elements(ElementKind::ButtonElement)),
              ElementsAre("b1", "b2", "b3", "b4"));

  // A click picks by the same count.
  const struct {
    ElementKind kind;
    int index;
    const char* marker;
  } clicks[] = {
      {ElementKind::ButtonElement, 2, "b3 clicked"},
      {ElementKind::InputButton, 1, "i2 clicked"},
  };
  // Indexes start at 0 and run within one kind: button element 2 is b3, the third of b1 to b4,
  // even though inputs stand between them. Each click has to show its marker before the next,
  // which keeps the results apart.
  for (const auto& click : clicks) {
    documents[0]->click(click.kind, click.index);
    wait_for_top_text(click.marker);
  }
  // There are three input buttons, so index 3 is one past the end, and -1 lies before the start.
  // Neither may click anything, so the text of the last valid click has to remain.
  documents[0]->click(ElementKind::InputButton, 3);
  documents[0]->click(ElementKind::ButtonElement, -1);
  spin_for(100);
  EXPECT_THAT(documents[0]->body_inner_text(), HasSubstr("i2 clicked"));
}

TEST_F(QtBrowserTest, LinksKeepTheirTextAndMarkup) {
  server_.route("/links", Reply{.body = R"HTML(<html><head><title>links</title></head><body>
<p>before <a id="l1" href="/next">  已卖出的宝贝  </a> after</p>
<p><a id="l2" href="/next">　已卖出的宝贝　</a></p>
<p><a id="l3" name="anchor">无链接</a></p>
<p><a id="l4" href="/next"><b>粗</b>体</a></p>
</body></html>)HTML"});
  const auto documents = open(server_.url("/links"));
  ASSERT_EQ(documents.size(), 1u);
  const std::vector<ElementData> links = documents[0]->elements(ElementKind::Link);
  // An anchor without an address counts as a link as well: l3 has only a name and still takes
  // index 2.
  EXPECT_THAT(ids(links), ElementsAre("l1", "l2", "l3", "l4"));
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0].tag, "A");
  // Rendered text: ASCII spaces may collapse, full-width ones stay.
  std::string first = links[0].inner_text;
  // Text made of spaces alone would end up empty: the first erase removes all of it, and in the
  // second npos + 1 wraps round to 0.
  first.erase(0, first.find_first_not_of(' '));
  first.erase(first.find_last_not_of(' ') + 1);
  EXPECT_EQ(first, gbk("已卖出的宝贝"));
  // The full-width space is a character of its own in GBK, so it has to survive at both ends where
  // ASCII spaces may not.
  EXPECT_EQ(links[1].inner_text, gbk("　已卖出的宝贝　"));
  EXPECT_EQ(links[2].inner_text, gbk("无链接"));
  EXPECT_EQ(links[3].inner_text, gbk("粗体"));
  EXPECT_EQ(links[3].inner_html, gbk("<b>粗</b>体"));
  EXPECT_THAT(links[3].attributes, ElementsAre(Pair("id", "l4"), Pair("href", "/next")));
}

// A click returns before the page that it starts has come; the old document then goes.
TEST_F(QtBrowserTest, AClickThatNavigatesReturnsAtOnce) {
  server_.route("/start", Reply{.body = "<html><body><p>start page</p>"
                                        "<a href=\"/slow-next\">next</a></body></html>"});
  server_.route("/slow-next",
                Reply{.body = "<html><body><p>next page</p></body></html>", .delay_ms = 1000});
  const auto documents = open(server_.url("/start"));
  ASSERT_EQ(documents.size(), 1u);
  const std::shared_ptr<DocumentView> start = documents[0];

  // The server keeps the next page back for a second. Directly after the click the old document
  // must therefore still be alive and bound; a click that waited for the new page would fail the
  // checks that follow.
  start->click(ElementKind::Link, 0);
  EXPECT_TRUE(start->alive());
  const auto now = control_->bind_documents();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_THAT(now[0]->body_inner_text(), HasSubstr("start page"));

  wait_for_top_text("next page");
  EXPECT_EQ(server_.requests("/slow-next"), 1);
  // A replaced document gives nothing.
  EXPECT_FALSE(start->alive());
  // Two views bound at different times to the same document end together when it is replaced.
  EXPECT_FALSE(now[0]->alive());
  EXPECT_EQ(start->ready_state(), "");
  EXPECT_EQ(start->body_inner_text(), "");
  EXPECT_THAT(start->forms(), IsEmpty());
  EXPECT_THAT(start->elements(ElementKind::Link), IsEmpty());
  EXPECT_EQ(start->document_source(NO_LIMIT).text, "");
  EXPECT_EQ(start->file_size(), -1);
  // A click through a view whose document is gone has no effect, and the new page stays where it
  // is.
  start->click(ElementKind::Link, 0);
  spin_for(100);
  EXPECT_THAT(control_->bind_documents()[0]->body_inner_text(), HasSubstr("next page"));
}

TEST_F(QtBrowserTest, SubmitButtonAndNewWindowLinkOpenInTheSameControl) {
  server_.route("/start", Reply{.body = "<html><body><p>start page</p>"
                                        "<form action=\"/submitted\"><input type=\"text\" "
                                        "name=\"q\" value=\"1\"><input type=\"submit\"></form>"
                                        "<a target=\"_blank\" href=\"/popup\">new window</a>"
                                        "</body></html>"});
  server_.route("/submitted", Reply{.body = "<html><body><p>submitted page</p></body></html>"});
  server_.route("/popup", Reply{.body = "<html><body><p>popup page</p></body></html>"});

  auto documents = open(server_.url("/start"));
  ASSERT_EQ(documents.size(), 1u);
  // The form has no method and is sent with GET, so the query carries q=1. The server routes by
  // the path alone and still finds the page.
  documents[0]->click(ElementKind::InputButton, 0);
  wait_for_top_text("submitted page");

  documents = open(server_.url("/start"));
  ASSERT_EQ(documents.size(), 1u);
  // The link asks for a new window. Its page has to appear as the top document of this same
  // control, since that is the only place the wait looks.
  documents[0]->click(ElementKind::Link, 0);
  wait_for_top_text("popup page");
  EXPECT_EQ(server_.requests("/popup"), 1);
}

TEST_F(QtBrowserTest, ReadyStateIsLoadingUntilASlowPageHasEnded) {
  const std::string first_part = "<html><body><p>first part</p>";
  server_.route("/slow", Reply{.body = first_part + "<p>rest</p></body></html>",
                               .hold_at = first_part.size(),
                               .hold_ms = 1500});
  // The test navigates directly because open waits for the complete state and would miss the time
  // in which the page is still loading.
  control_->navigate(server_.url("/slow"));
  std::shared_ptr<DocumentView> top;
  ASSERT_TRUE(spin_until(
      [&] {
        const auto documents = control_->bind_documents();
        if (documents.empty() ||
            documents[0]->body_inner_text().find("first part") == std::string::npos) {
          return false;
        }
        top = documents[0];
        return true;
      },
      LOAD_TIMEOUT_MS));
  EXPECT_EQ(top->ready_state(), "loading");
  EXPECT_THAT(top->body_inner_text(), Not(HasSubstr("rest")));
  // The same view is asked again instead of binding a new one, which shows that state and text are
  // read from the live document and not fixed when it was bound. The page going from loading to
  // complete does not end the view.
  ASSERT_TRUE(spin_until([&] { return top->ready_state() == "complete"; }, LOAD_TIMEOUT_MS));
  EXPECT_TRUE(top->alive());
  EXPECT_THAT(top->body_inner_text(), HasSubstr("rest"));
}

// A frame whose document is replaced or removed gives nothing; the top document stays.
TEST_F(QtBrowserTest, AReplacedFrameDocumentIsGone) {
  server_.route("/frames", Reply{.body = "<html><body><p>top page</p>"
                                         "<iframe id=\"one\" src=\"/frame-a\"></iframe>"
                                         "<iframe id=\"two\" src=\"/frame-a\"></iframe>"
                                         "</body></html>"});
  server_.route("/frame-a", Reply{.body = "<html><body><p>frame a</p></body></html>"});
  server_.route("/frame-b", Reply{.body = "<html><body><p>frame b</p></body></html>"});
  const auto documents = open(server_.url("/frames"));
  ASSERT_EQ(documents.size(), 3u);

  run_page_script(
      QStringLiteral("document.getElementById('one').src = '/frame-b';"
                     "document.getElementById('two').remove();"));
  ASSERT_TRUE(spin_until(
      [&] {
        // The frames change at different moments, so the wait asks for both results: two documents
        // are left after the removal, and the second one shows the new address.
        const auto now = control_->bind_documents();
        return now.size() == 2 && now[1]->body_inner_text() == "frame b";
      },
      LOAD_TIMEOUT_MS));
  EXPECT_TRUE(documents[0]->alive());
  EXPECT_FALSE(documents[1]->alive());
  EXPECT_FALSE(documents[2]->alive());
  EXPECT_EQ(documents[1]->body_inner_text(), "");
}

// No cache: a reload and a second navigation fetch anew, even when the server allows caching.
TEST_F(QtBrowserTest, EveryNavigationAndRefreshFetchesLive) {
  // The number is part of the page, so a copy from a cache would show an old visit. The handler
  // runs on a connection's thread, hence the atomic.
  std::atomic<int> visits{0};
  server_.route("/counter", [&visits](const Request&) {
    return Reply{.body = "<html><body><p>visit " + std::to_string(++visits) + "</p></body></html>",
                 .headers = {"Cache-Control: public, max-age=3600"}};
  });
  const auto first = open(server_.url("/counter"));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_THAT(first[0]->body_inner_text(), HasSubstr("visit 1"));

  control_->refresh();
  const auto second = wait_for_top_text("visit 2");
  EXPECT_FALSE(first[0]->alive());

  open(server_.url("/counter"));
  wait_for_top_text("visit 3");

  server_.route("/to-counter", Reply{.body = "<html><body><a href=\"/counter\">again</a>"
                                             "<iframe src=\"/counter\"></iframe></body></html>"});
  // This page reaches the counter in two more ways: its frame is visit 4 and the click on its link
  // is visit 5. That covers loads started by a page as well as those started by the control.
  const auto linking = open(server_.url("/to-counter"));
  ASSERT_EQ(linking.size(), 2u);
  EXPECT_THAT(linking[1]->body_inner_text(), HasSubstr("visit 4"));
  linking[0]->click(ElementKind::Link, 0);
  wait_for_top_text("visit 5");
  // The server counts five requests for five visits, so no load fetched the page twice.
  EXPECT_EQ(server_.requests("/counter"), 5);
}

TEST_F(QtBrowserTest, CookiesLastForTheRun) {
  server_.route("/login", Reply{.body = "<html><body><p>logged in</p></body></html>",
                                .headers = {"Set-Cookie: session=abc123; Path=/"}});
  // The page repeats the Cookie header that the server received, so the test sees what was really
  // sent and not what the browser has stored.
  server_.route("/account", [](const Request& request) {
    return Reply{.body = "<html><body><p>cookie [" + request.cookie + "]</p></body></html>"};
  });
  open(server_.url("/login"));
  open(server_.url("/account"));
  // The brackets make the match exact: a further cookie or a stray character next to the value
  // would break it.
  wait_for_top_text("cookie [session=abc123]");
}

TEST_F(QtBrowserTest, PagesShowNoDialogs) {
  server_.route("/dialogs", Reply{.body = R"HTML(<html><body><p id="out">running</p><script>
alert('hello');
const answer = confirm('sure?');
const text = prompt('name?', 'default');
document.getElementById('out').textContent = 'confirm=' + answer + ' prompt=' + text;
</script></body></html>)HTML"});
  // A dialog box that shows anyway is closed, so that the test ends, and counted.
  int dialogs = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible() && qobject_cast<QDialog*>(widget)) {
        ++dialogs;
        widget->close();
      }
    }
  });
  // The timer also fires inside the event loop that a modal dialog runs, so it can close a box
  // that is blocking the page.
  closer.start(50);
  open(server_.url("/dialogs"));
  // The script writes this text only after all three calls have returned, so seeing it proves that
  // none of them blocked. A confirm counts as accepted, and a prompt as cancelled, which gives
  // null and not the default text.
  wait_for_top_text("confirm=true prompt=null");
  EXPECT_EQ(dialogs, 0);
}

// The source comes back in GBK byte for byte (comments kept), with the file's size.
TEST_F(QtBrowserTest, GbkPageSourceRoundTrips) {
  const std::string file = read_file(FERROWICK_SOURCE_DIR "/tests/fixtures/web/gbk_orders.html");
  // This checks the fixture itself. If the file were saved in another encoding or lost its
  // comment, the comparison below would no longer test what it is meant to.
  ASSERT_THAT(file, HasSubstr(gbk("<!--begin 订单块list begin -->")));
  // The content type names no charset, so the reply's header does not tell the browser the
  // encoding.
  server_.route("/orders", Reply{.body = file, .content_type = "text/html"});
  const auto documents = open(server_.url("/orders"));
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]->document_source(NO_LIMIT).text, file);
  EXPECT_EQ(documents[0]->file_size(), static_cast<int64_t>(file.size()));
  EXPECT_THAT(documents[0]->body_inner_text(), HasSubstr(gbk("订单列表")));
}

TEST_F(QtBrowserTest, FileSizeIsTheSizeOfTheDocumentsFile) {
  // The sizes are the source limit, one byte more and a small page. The file's size has to be
  // right above the limit too, and the source is read with a limit that none of these pages
  // reaches.
  for (const size_t size :
       {size_t{PAGE_SOURCE_LIMIT}, size_t{PAGE_SOURCE_LIMIT + 1}, size_t{200}}) {
    SCOPED_TRACE(size);
    const std::string path = "/size-" + std::to_string(size);
    const std::string page = page_of_size(size);
    ASSERT_EQ(page.size(), size);
    server_.route(path, Reply{.body = page});
    const auto documents = open(server_.url(path));
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0]->file_size(), static_cast<int64_t>(size));
    // The page is plain ASCII, one byte per character in GBK, so the source has as many bytes as
    // the file.
    EXPECT_EQ(documents[0]->document_source(NO_LIMIT).text.size(), size);
  }
}

// Certificates are checked: a server whose authority the browser does not trust gives no page.
TEST_F(QtBrowserTest, HttpsLoadsOnlyFromATrustedAuthority) {
  ASSERT_FALSE(qt_test::trusted_test_ca().certificate_file.empty());
  const auto untrusted_ca = qt_test::make_certificate_authority("Untrusted CA");
  ASSERT_TRUE(untrusted_ca);
  // Both certificates come from the same function and differ in the authority that signs them, so
  // a different outcome comes down to trust in that authority.
  const auto trusted_certificate = qt_test::issue_server_certificate(qt_test::trusted_test_ca());
  const auto untrusted_certificate = qt_test::issue_server_certificate(*untrusted_ca);
  ASSERT_TRUE(trusted_certificate && untrusted_certificate);

  const std::string trusted_root = qt_test::temporary_directory();
  const std::string untrusted_root = qt_test::temporary_directory();
  std::ofstream(trusted_root + "/index.html") << "<html><body><p>trusted page</p></body></html>";
  std::ofstream(untrusted_root + "/index.html")
      << "<html><body><p>untrusted page</p></body></html>";
  TlsServer untrusted(untrusted_root, *untrusted_certificate);
  TlsServer trusted(trusted_root, *trusted_certificate);
  // A port of 0 means that the server gave none. Without this check the refused load could pass
  // merely because nothing was listening.
  ASSERT_NE(untrusted.port(), 0);
  ASSERT_NE(trusted.port(), 0);

  // It starts as true, so only a load that reports failure can satisfy the first check. The load
  // from the trusted server then has to set it back to true.
  bool succeeded = true;
  const QMetaObject::Connection connection = QObject::connect(
      control_->page(), &QWebEnginePage::loadFinished, [&succeeded](bool ok) { succeeded = ok; });
  const auto refused = open(untrusted.url("/index.html"));
  EXPECT_FALSE(succeeded);
  // A refused load still leaves one document to bind, so the test looks at its text and not for an
  // empty list.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_THAT(refused[0]->body_inner_text(), Not(HasSubstr("untrusted page")));

  open(trusted.url("/index.html"));
  EXPECT_TRUE(succeeded);
  wait_for_top_text("trusted page");
  // The lambda refers to a local variable, while the page lives on until the fixture is torn down.
  QObject::disconnect(connection);
}

// Held, the page leaves its document only when the program says so: its own scripts' navigations
// and new windows are refused, while the program's navigations (with the server's redirects of
// them), reloads and clicks go on. Not held, a page navigates itself.
TEST_F(QtBrowserTest, AHeldPageMovesOnlyWhenTheProgramMovesIt) {
  auto page = [](const std::string& text) {
    return Reply{.body =
                     "<html><body><p>" + text + "</p><a href=\"/clicked\">link</a></body></html>"};
  };
  for (const char* name : {"start", "away", "popup", "clicked", "target"}) {
    server_.route(std::string("/") + name, page(std::string(name) + " page"));
  }
  server_.route("/redirect", Reply{.status = "302 Found", .headers = {"Location: /target"}});

  open(server_.url("/start"));
  // The same script works while the page is not held. This shows that the refusals below come from
  // the hold and not from a script that does nothing.
  run_page_script(QStringLiteral("location.href = '/away';"));
  wait_for_top_text("away page");

  open(server_.url("/start"));
  control_->hold_page();
  const QString page_moves[] = {
      QStringLiteral("location.href = '/away';"),
      QStringLiteral("window.open('/popup');"),
      QStringLiteral("setTimeout(() => location.assign('/away'), 50);"),
      QStringLiteral("document.links[0].click();"),
  };
  // The last script clicks the very link that the program clicks further down. What decides is who
  // starts the move, not where it leads.
  for (const QString& script : page_moves) run_page_script(script);
  // What must not happen has this long to happen.
  spin_for(1000);
  // The one request comes from the time before the hold; a second would mean that the held page
  // had moved.
  EXPECT_EQ(server_.requests("/away"), 1);
  EXPECT_EQ(server_.requests("/popup"), 0);
  EXPECT_EQ(server_.requests("/clicked"), 0);
  auto documents = control_->bind_documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_THAT(documents[0]->body_inner_text(), HasSubstr("start page"));
  // A refused navigation leaves the page as it was: complete, not loading.
  EXPECT_EQ(documents[0]->ready_state(), "complete");

  documents[0]->click(ElementKind::Link, 0);
  wait_for_top_text("clicked page");
  control_->navigate(server_.url("/redirect"));
  documents = wait_for_top_text("target page");
  ASSERT_EQ(documents.size(), 1u);
  // The server redirected the program's navigation, and the view gives the address where it ended,
  // not the one asked for.
  EXPECT_EQ(documents[0]->address(), server_.url("/target"));
  control_->refresh();
  // The target page already shows this text before the reload, so the text alone would prove
  // nothing. The second request does.
  ASSERT_TRUE(spin_until([&] { return server_.requests("/target") == 2; }, LOAD_TIMEOUT_MS));
  wait_for_top_text("target page");
  // The moves all took place in one page, so none of them went through the replacement of a hung
  // or dead one.
  EXPECT_EQ(control_->pages_replaced(), 0);
}

// The page operations live in a world of their own: the page's scripts do not see them.
TEST_F(QtBrowserTest, PageOperationsAreHiddenFromThePage) {
  server_.route("/plain", Reply{.body = "<html><body><p id=\"out\">plain</p></body></html>"});
  const auto documents = open(server_.url("/plain"));
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]->address(), server_.url("/plain"));
  // The script runs in the page's own world and writes its finding into the page, from where the
  // test can read it. There typeof gives "undefined" for a name that does not exist, without
  // raising an error.
  run_page_script(QStringLiteral(
      "document.getElementById('out').textContent = 'ops: ' + typeof window.__ferrowickOps;"));
  wait_for_top_text("ops: undefined");
}

// A renderer that hangs (a page script's endless loop) leaves a query unanswered; the page is then
// replaced at once by a fresh one on the same profile, which loads the same address (so the
// session's cookie is sent again), and the hung renderer goes.
TEST_F(QtBrowserTest, AHungPageIsReplacedByAFreshOneOnTheSameProfile) {
  server_.route("/login", Reply{.body = "<html><body><p>logged in</p></body></html>",
                                .headers = {"Set-Cookie: session=abc123; Path=/"}});
  std::atomic<int> serves{0};
  server_.route("/sometimes-hangs", [&serves](const Request& request) {
    // Only the first visit gets the loop, since the replacement loads the same address and would
    // otherwise hang too. The 300 ms delay leaves time for the page to load and its text to be
    // read before the renderer stops answering.
    if (++serves == 1) {
      return Reply{.body =
                       "<html><body><p>hang page</p>"
                       "<script>setTimeout(function(){for(;;){}},300)</script></body></html>"};
    }
    return Reply{.body = "<html><body><p>cookie [" + request.cookie + "]</p></body></html>"};
  });
  open(server_.url("/login"));
  // The hold is set before the page that hangs, so that the end of the test can check whether the
  // replacement takes it over.
  control_->hold_page();
  open(server_.url("/sometimes-hangs"));
  wait_for_top_text("hang page");
  // This pointer serves only to be compared later. After the replacement it must not be followed,
  // because the old page may be gone. The process number is read now for the same reason.
  const QWebEnginePage* hung = control_->page();
  const qint64 renderer = hung->renderProcessPid();
  ASSERT_GT(renderer, 0);
  EXPECT_EQ(control_->pages_replaced(), 0);

  // Once the loop runs, a query waits out BROWSER_SCRIPT_TIMEOUT_MS, gives nothing and replaces
  // the page.
  ASSERT_TRUE(spin_until([&] { return control_->bind_documents().empty(); }, 20000));
  // The query that found no answer has replaced the page exactly once by the time it returns.
  EXPECT_EQ(control_->pages_replaced(), 1);
  EXPECT_NE(control_->page(), hung);
  const auto documents = wait_for_top_text("cookie [session=abc123]");
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]->address(), server_.url("/sometimes-hangs"));
  // One serve was the page that hung and one the fresh page's load, so the address was loaded
  // again only once.
  EXPECT_EQ(serves, 2);
  EXPECT_NE(control_->page()->renderProcessPid(), renderer);
  // Signal 0 is not delivered; the call only checks whether the process exists, and a result other
  // than 0 means that it cannot be found.
  EXPECT_TRUE(spin_until([&] { return kill(static_cast<pid_t>(renderer), 0) != 0; }, 20000))
      << "the hung renderer " << renderer << " is still there";

  // The fresh page is held like the one it replaced.
  run_page_script(QStringLiteral("location.href = '/login';"));
  spin_for(500);
  // The one request is the login at the start of the test; a page that was not held would have
  // made a second.
  EXPECT_EQ(server_.requests("/login"), 1);
}

// A renderer that dies leaves a page that answers nothing, at once: the next query, or a reload
// that comes first, replaces the page, and the fresh page loads its address again.
TEST_F(QtBrowserTest, ADeadRendererIsReplacedAtOnce) {
  std::atomic<int> visits{0};
  server_.route("/counter", [&visits](const Request&) {
    return Reply{.body = "<html><body><p>visit " + std::to_string(++visits) + "</p></body></html>"};
  });
  open(server_.url("/counter"));
  wait_for_top_text("visit 1");
  // Each case has a name for the trace, the call that meets the dead renderer, and the visit shown
  // afterwards. The query itself returns nothing but causes the replacement.
  const struct {
    const char* first;
    std::function<void()> call;
    const char* then_shows;
  } cases[] = {
      {"a query", [&] { EXPECT_THAT(control_->bind_documents(), IsEmpty()); }, "visit 2"},
      {"a reload", [&] { control_->refresh(); }, "visit 3"},
  };
  int replaced = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    bool terminated = false;
    // The replacement is a new page object, so the signal has to be connected again in each round.
    // The process number is read anew for the same reason.
    QObject::connect(control_->page(), &QWebEnginePage::renderProcessTerminated,
                     [&terminated] { terminated = true; });
    const qint64 renderer = control_->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    ASSERT_TRUE(spin_until([&] { return terminated; }, LOAD_TIMEOUT_MS));
    // The death of the renderer alone changes nothing in the control; the page is replaced only
    // when the next call reaches it.
    EXPECT_EQ(control_->pages_replaced(), replaced);
    c.call();
    // The expected count rises inside the comparison, to 1 in the first round and 2 in the second,
    // so each death may cost only one replacement.
    EXPECT_EQ(control_->pages_replaced(), ++replaced);
    wait_for_top_text(c.then_shows);
  }
}

// The source limit holds for the document as it stands, whatever its file: a page that a script
// builds is measured in the page, in GBK bytes (two for a Chinese character), and a longer one is
// refused.
TEST_F(QtBrowserTest, ASourceOverTheLimitIsRefusedWhateverBuiltIt) {
  // The file only holds the character once and a count, and the script repeats it in the page. A
  // file of a few hundred bytes can so build a document beyond the limit.
  auto built = [](const std::string& character, size_t count) {
    return Reply{.body = "<html><head></head><body><script>document.write('<!--' + '" + character +
                         "'.repeat(" + std::to_string(count) +
                         ") + '-->');</script></body></html>"};
  };
  // The size of the source around the comment's content, for counts of six digits (the count
  // stands in the script, which is part of the source).
  constexpr size_t PROBE_COUNT = 100000;
  server_.route("/probe", built("x", PROBE_COUNT));
  const auto probe = open(server_.url("/probe"));
  ASSERT_EQ(probe.size(), 1u);
  // Each x is one byte, so taking the repetitions off the probe's source leaves the fixed part
  // around them, the script included.
  const size_t frame = probe[0]->document_source(NO_LIMIT).text.size() - PROBE_COUNT;
  ASSERT_GT(frame, 0u);
  const size_t limit = PAGE_SOURCE_LIMIT;
  // A Chinese character is two bytes in GBK, once in the script and once per repetition.
  const size_t chinese_frame = frame + 1;

  const struct {
    const char* character;
    size_t count;
    bool refused;
  } cases[] = {
      {"x", limit - frame, false},
      {"x", limit - frame + 1, true},
      {"订", (limit - chinese_frame) / 2, false},
      {"订", (limit - chinese_frame) / 2 + 1, true},
      {"x", 20 * limit, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.character) + " x " + std::to_string(c.count));
    const std::string path = "/built-" + std::to_string(++n);
    server_.route(path, built(c.character, c.count));
    const auto documents = open(server_.url(path));
    ASSERT_EQ(documents.size(), 1u);
    // The file stays small in each case, so a check based on the file's size would let all of them
    // through. The refusals have to come from measuring the document.
    EXPECT_LT(documents[0]->file_size(), 1000);
    const DocumentView::Source source = documents[0]->document_source(PAGE_SOURCE_LIMIT);
    EXPECT_EQ(source.too_large, c.refused);
    // A refused source comes with an empty text and the flag set, so the flag and not the text
    // tells the outcome. The last case may have a count of more digits than the probe, which does
    // no harm: its size is not compared.
    if (c.refused) {
      EXPECT_EQ(source.text, "");
    } else {
      const bool ascii = std::string(c.character) == "x";
      EXPECT_EQ(source.text.size(), ascii ? frame + c.count : chinese_frame + 2 * c.count);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Void tags: one form holding an element of each tag tried and of each of VOID_TAGS, every one
// with the content "c<b>d</b>" added by the page's script.

class QtVoidTagTest : public QtBrowserTest {
 protected:
  // The tags tried, whatever VOID_TAGS holds: the HTML void ones, the legacy ones that browsers
  // have left without an end tag, and others; the browser, not this list, tells which are void.
  struct Probe {
    const char* tag;
    bool listed;  // among the form's elements
  };
  static constexpr Probe PROBES[] = {
      {"AREA", false},     {"BASE", false},    {"BR", false},       {"COL", false},
      {"EMBED", false},    {"HR", false},      {"IMG", false},      {"INPUT", true},
      {"LINK", false},     {"META", false},    {"PARAM", false},    {"SOURCE", false},
      {"TRACK", false},    {"WBR", false},     {"BASEFONT", false}, {"BGSOUND", false},
      {"FRAME", false},    {"KEYGEN", false},  {"ISINDEX", false},  {"NEXTID", false},
      {"MENUITEM", false}, {"IMAGE", false},   {"SPACER", false},   {"COMMAND", false},
      {"SPAN", false},     {"P", false},       {"SELECT", true},    {"TEXTAREA", true},
      {"BUTTON", true},    {"FIELDSET", true}, {"OUTPUT", true},    {"OBJECT", true},
  };

  static std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold, so the
    // value passes through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Every tag of the page, upper case, in page order: the probes, then any other of VOID_TAGS.
  static std::vector<std::string> page_tags() {
    // A tag that is in VOID_TAGS but not among the probes is still put on the page and tested, and
    // one in both lists appears once. The page is built and later walked in this order, so both
    // have to use this function.
    std::vector<std::string> tags;
    for (const Probe& probe : PROBES) tags.emplace_back(probe.tag);
    for (std::string_view tag : VOID_TAGS) {
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.emplace_back(tag);
    }
    return tags;
  }

  // The element of `tag` as a scripted page states it.
  static ElementData modelled(const std::string& tag) {
    // This has to agree with what the page's script builds: the same id, the text c and a b
    // element holding d. Void tags get the content as well, because leaving it out is the
    // serialiser's task and the point of the test.
    ElementData element;
    element.tag = tag;
    element.attributes = {{"id", "v " + lower(tag)}};
    element.inner_text = "cd";
    element.inner_html = "c<b>d</b>";
    return element;
  }

  // The form, read through the Qt browser control.
  FormData every_tag_form() {
    // The tags become a JavaScript list such as 'area','base', and so on; the comma after the last
    // one is allowed there. A script creates the elements because the HTML parser would not keep
    // content inside a void tag.
    std::string tags;
    for (const std::string& tag : page_tags()) {
      tags += '\'';
      tags += lower(tag);
      tags += "',";
    }
    server_.route("/every-tag", Reply{.body = "<html><body><form id=\"every tag\"></form><script>"
                                              "const form = document.forms[0];"
                                              "for (const tag of [" +
                                              tags +
                                              "]) {"
                                              "  const e = document.createElement(tag);"
                                              "  e.id = 'v ' + tag;"
                                              "  e.append('c');"
                                              "  e.append(document.createElement('b'));"
                                              "  e.lastChild.textContent = 'd';"
                                              "  form.append(e);"
                                              "}</script></body></html>"});
    const auto documents = open(server_.url("/every-tag"));
    // An empty result stands for a page that did not load or did not hold exactly one form; its
    // tag is empty, so the test that asserts FORM stops there.
    if (documents.empty()) return {};
    std::vector<FormData> forms = documents[0]->forms();
    if (forms.size() != 1) return {};
    return std::move(forms[0]);
  }
};

// The browser's own serialisation of the form's content (its innerHTML) against the program's
// serialisation of the same elements, case aside: the same tags lose their content and end tag.
TEST_F(QtVoidTagTest, VoidTagsAreTheTagsThatTheBrowserSerialisesWithoutEndTag) {
  const FormData form = every_tag_form();
  ASSERT_EQ(form.form.tag, "FORM");
  const std::string& browser = form.form.inner_html;
  const std::vector<std::string> tags = page_tags();
  size_t at = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    // Our element, then the start of the next one (or the end): a void element's start tag alone
    // would otherwise match the front of the browser's element with content.
    const std::string ours = lower(serialize_element(modelled(tags[i])));
    // For AREA the next start is "<base ". Had the browser written content, "c<b>" would stand in
    // its place and the comparison would fail. The last tag has no follower and adds nothing.
    const std::string next = i + 1 < tags.size() ? "<" + lower(tags[i + 1]) + " " : "";
    ASSERT_EQ(browser.substr(at, ours.size() + next.size()), ours + next)
        << tags[i] << ": the browser goes on with " << browser.substr(at);
    // The position moves by our element alone, so the start of the next one is compared again as
    // part of its own turn.
    at += ours.size();
  }
  // Nothing may be left over. This catches content or an end tag after the last element, which has
  // no next start to reveal it.
  EXPECT_EQ(browser.substr(at), "") << tags.back();
}

// The form text through the Qt browser control is the form text of the same form stated as a
// scripted page states it.
TEST_F(QtVoidTagTest, FormTextAgreesWithTheFormTextOfTheSameElementsStatedInCode) {
  const FormData read = every_tag_form();
  FormData stated;
  stated.form.tag = "FORM";
  stated.form.attributes = {{"id", "every tag"}};
  // Only the tags that a form lists among its elements are stated. The page's form holds the other
  // tags too, so the texts agree only if those stay out of what the control reads.
  for (const Probe& probe : PROBES) {
    if (probe.listed) stated.elements.push_back(modelled(probe.tag));
  }
  const Text text = form_text(&read);
  // Two equal texts could still be wrong in the same way, so the beginning is also compared with a
  // literal: the input stands without content, and the select keeps its content and end tag.
  EXPECT_EQ(text, form_text(&stated));
  EXPECT_THAT(text, HasSubstr("<FORM ID=\"every tag\">\r\n<INPUT ID=\"v input\">\r\n"
                              "<SELECT ID=\"v select\">c<b>d</b></SELECT>\r\n"));
}

}  // namespace
}  // namespace ferrowick
