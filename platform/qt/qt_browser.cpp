#include "platform/qt/qt_browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/encoding.h"

extern char** environ;

namespace ferrowick {

namespace {

// ---------------------------------------------------------------------------------------------
// Environment.

bool has_flag(const QByteArray& flags, const QByteArray& flag) {
  for (const QByteArray& part : flags.split(' ')) {
    if (part == flag || part.startsWith(flag + "=")) return true;
  }
  return false;
}

// Runs a program with its output discarded; true when it exited with 0.
bool run_quietly(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string& certificate_home() {
  static std::string home;
  return home;
}

void remove_certificate_home() {
  std::error_code ignored;
  if (!certificate_home().empty()) std::filesystem::remove_all(certificate_home(), ignored);
}

// ---------------------------------------------------------------------------------------------
// The page: silent, in one window, with no icons.

class BrowserPage final : public QWebEnginePage {
 public:
  BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // A page that asks for a new window gets its address loaded here instead: the control has
    // one page, and a link's page opens in the same control.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
              const QUrl url = request.requestedUrl();
              if (url.isValid() && !url.isEmpty()) {
                QTimer::singleShot(0, this, [this, url] { load(url); });
              }
            });
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
      navigated_ = true;
      loading_ = true;
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool) {
      finished_ = true;
      loading_ = false;
    });
    // Certificate errors are left unanswered, which rejects them: such a page does not load.
  }

  void note_navigation() {
    navigated_ = true;
    loading_ = true;
  }
  bool navigated() const { return navigated_; }
  // From the request of a navigation or reload (or the start of one that a click made) until it
  // has finished: the document shown is about to be replaced, so the top document counts as
  // loading and a page wait does not return on it.
  bool loading() const { return loading_; }
  // Once a load has finished, the document shown is the page's, whatever it is (an empty one
  // after a failed load); before that, an about:blank top document is the page's initial empty
  // document, which no caller should take for a page.
  bool finished_a_load() const { return finished_; }

 protected:
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptAlert(const QUrl&, const QString&) override {}
  // A confirmation is answered as if OK were pressed, so that leaving a page (which asks through
  // the same call) is never refused; a prompt as if it were cancelled.
  bool javaScriptConfirm(const QUrl&, const QString&) override { return true; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
    return false;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}
  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
    return {};
  }

 private:
  bool navigated_ = false;
  bool finished_ = false;
  bool loading_ = false;
};

// ---------------------------------------------------------------------------------------------
// Scripts. Every query runs one self-contained script in the application world; the documents'
// stamps live there, in a registry on the top window, so a new top document drops them all.

// Arguments: op, id (a stamp), a, b (small numbers), nextId (the first free stamp), allowBlank.
// Result: JSON of a one-element array; its element is null when the document is gone.
// How long a click waits for the navigation it may start to be announced.
constexpr int CLICK_NAVIGATION_GRACE_MS = 100;

constexpr char DOCUMENT_SCRIPT[] = R"JS(
(function (op, id, a, b, nextId, allowBlank) {
  'use strict';
  const VOID = new Set(['AREA', 'BASE', 'BASEFONT', 'BGSOUND', 'BR', 'COL', 'EMBED', 'FRAME', 'HR',
    'IMG', 'INPUT', 'KEYGEN', 'LINK', 'META', 'PARAM', 'SOURCE', 'TRACK', 'WBR']);
  const BUTTON_TYPES = new Set(['button', 'submit', 'reset']);
  const MAX_FRAME_DEPTH = 16;

  function registry(create) {
    let reg = window.__ferrowickDocuments;
    if (!reg && create) {
      reg = { ids: new WeakMap(), docs: new Map() };
      Object.defineProperty(window, '__ferrowickDocuments', { value: reg });
    }
    return reg;
  }
  // The document, then the documents of its frames, depth first in the order of the frame
  // elements; cross-origin frames give no document and are left out.
  function collect(doc, depth, out) {
    out.push(doc);
    if (depth >= MAX_FRAME_DEPTH) return out;
    for (const frame of doc.querySelectorAll('iframe, frame')) {
      let inner = null;
      try { inner = frame.contentDocument; } catch (e) { inner = null; }
      if (inner) collect(inner, depth + 1, out);
    }
    return out;
  }
  function bind() {
    if (!allowBlank && document.URL === 'about:blank') return { docs: [], next: nextId };
    const reg = registry(true);
    for (const [key, ref] of reg.docs) if (!ref.deref()) reg.docs.delete(key);
    const docs = [];
    for (const doc of collect(document, 0, [])) {
      let stamp = reg.ids.get(doc);
      if (stamp === undefined) {
        stamp = nextId++;
        reg.ids.set(doc, stamp);
        reg.docs.set(stamp, new WeakRef(doc));
      }
      docs.push(stamp);
    }
    return { docs: docs, next: nextId };
  }
  // The stamped document while it is still shown: its window still holds it and that window is
  // still a frame of this top window.
  function lookup() {
    const reg = registry(false);
    const ref = reg && reg.docs.get(id);
    const doc = ref && ref.deref();
    if (!doc) return null;
    const view = doc.defaultView;
    if (!view || view.document !== doc) return null;
    if (view !== window && view.top !== window) return null;
    return doc;
  }
  function ofKind(doc, kind) {
    const body = doc.body;
    const buttons = (tag) => Array.from(doc.getElementsByTagName(tag))
      .filter((e) => BUTTON_TYPES.has(String(e.type).toLowerCase()));
    switch (kind) {
      case 0: return body ? Array.from(body.getElementsByTagName('form')) : [];
      case 1: return buttons('input');
      case 2: return buttons('button');
      case 3: return body ? Array.from(body.getElementsByTagName('a')) : [];
    }
    return [];
  }
  function data(el) {
    const tag = String(el.tagName).toUpperCase();
    const attributes = [];
    for (const attr of el.attributes) attributes.push([attr.name.toLowerCase(), attr.value]);
    const type = tag === 'INPUT' ? String(el.type).toLowerCase() : '';
    return {
      tag: tag,
      attributes: attributes,
      checked: (type === 'checkbox' || type === 'radio') && el.checked === true,
      text: typeof el.innerText === 'string' ? el.innerText : '',
      html: VOID.has(tag) ? '' : String(el.innerHTML),
    };
  }
  function fileSize(doc) {
    const perf = doc.defaultView && doc.defaultView.performance;
    const entry = perf && perf.getEntriesByType ? perf.getEntriesByType('navigation')[0] : null;
    if (!entry) return -1;
    return entry.decodedBodySize || entry.encodedBodySize || 0;
  }
  function run() {
    if (op === 'bind') return bind();
    const doc = lookup();
    if (!doc) return null;
    switch (op) {
      case 'alive': return true;
      case 'readyState': return doc.readyState;
      case 'bodyText': return doc.body ? String(doc.body.innerText || '') : '';
      case 'forms': return ofKind(doc, 0).map((form) => ({
        form: data(form), elements: Array.from(form.elements).map(data) }));
      case 'elements': return ofKind(doc, a).map(data);
      case 'click': {
        const el = ofKind(doc, a)[b];
        if (el) el.click();
        return !!el;
      }
      case 'source': return doc.documentElement ? doc.documentElement.outerHTML : '';
      case 'fileSize': return fileSize(doc);
    }
    return null;
  }
  try {
    return JSON.stringify([run()]);
  } catch (e) {
    return undefined;
  }
})
)JS";

// What a query gave: the value, a document that is gone (null), or no answer at all.
struct ScriptAnswer {
  bool answered = false;
  QJsonValue value;
};

ScriptAnswer run_document_script(const QPointer<QWebEnginePage>& page, const char* op,
                                 qint64 id = 0, int a = 0, int b = 0, qint64 next_id = 0,
                                 bool allow_blank = false) {
  ScriptAnswer answer;
  if (!page) return answer;
  const QString script = QString::fromUtf8(DOCUMENT_SCRIPT) + QStringLiteral("('") +
                         QLatin1String(op) + QStringLiteral("', ") + QString::number(id) +
                         QStringLiteral(", ") + QString::number(a) + QStringLiteral(", ") +
                         QString::number(b) + QStringLiteral(", ") + QString::number(next_id) +
                         (allow_blank ? QStringLiteral(", true)") : QStringLiteral(", false)"));

  // The callback may come after the time-out, or never; it only touches this shared state.
  struct State {
    bool done = false;
    QString result;
    QEventLoop* loop = nullptr;
  };
  auto state = std::make_shared<State>();
  QEventLoop loop;
  state->loop = &loop;
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [state](const QVariant& v) {
    state->done = true;
    if (v.typeId() == QMetaType::QString) state->result = v.toString();
    if (state->loop) state->loop->quit();
  });
  if (!state->done) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(page.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    timer.start(BROWSER_SCRIPT_TIMEOUT_MS);
    loop.exec();
  }
  state->loop = nullptr;
  if (!state->done || state->result.isEmpty()) return answer;
  const QJsonDocument json = QJsonDocument::fromJson(state->result.toUtf8());
  if (!json.isArray() || json.array().size() != 1) return answer;
  answer.answered = true;
  answer.value = json.array().at(0);
  return answer;
}

Text to_gbk(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return utf8_to_gbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

ElementData element_from_json(const QJsonObject& object) {
  ElementData element;
  element.tag = to_gbk(object.value(QLatin1String("tag")).toString());
  for (const QJsonValue& pair : object.value(QLatin1String("attributes")).toArray()) {
    const QJsonArray name_value = pair.toArray();
    element.attributes.emplace_back(to_gbk(name_value.at(0).toString()),
                                    to_gbk(name_value.at(1).toString()));
  }
  element.checked = object.value(QLatin1String("checked")).toBool();
  element.inner_text = to_gbk(object.value(QLatin1String("text")).toString());
  element.inner_html = to_gbk(object.value(QLatin1String("html")).toString());
  return element;
}

int kind_number(ElementKind kind) {
  switch (kind) {
    case ElementKind::Form:
      return 0;
    case ElementKind::InputButton:
      return 1;
    case ElementKind::ButtonElement:
      return 2;
    case ElementKind::Link:
      return 3;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// One bound document.

class QtDocumentView final : public DocumentView {
 public:
  QtDocumentView(QPointer<QWebEnginePage> page, qint64 stamp, bool top)
      : page_(std::move(page)), stamp_(stamp), top_(top) {}

  bool alive() override { return query("alive").toBool(); }

  Text ready_state() override {
    const Text state = to_gbk(query("readyState").toString());
    auto* page = static_cast<BrowserPage*>(page_.data());
    if (top_ && page && page->loading() && state == "complete") return "loading";
    return state;
  }

  Text body_inner_text() override { return to_gbk(query("bodyText").toString()); }

  std::vector<FormData> forms() override {
    std::vector<FormData> forms;
    for (const QJsonValue& value : query("forms").toArray()) {
      const QJsonObject object = value.toObject();
      FormData form;
      form.form = element_from_json(object.value(QLatin1String("form")).toObject());
      for (const QJsonValue& element : object.value(QLatin1String("elements")).toArray()) {
        form.elements.push_back(element_from_json(element.toObject()));
      }
      forms.push_back(std::move(form));
    }
    return forms;
  }

  std::vector<ElementData> elements(ElementKind kind) override {
    std::vector<ElementData> elements;
    for (const QJsonValue& value : query("elements", kind_number(kind)).toArray()) {
      elements.push_back(element_from_json(value.toObject()));
    }
    return elements;
  }

  // The element's own click() runs synchronously in the page and returns; a navigation that it
  // starts goes on after the answer.
  void click(ElementKind kind, int index) override {
    if (index < 0) return;
    query("click", kind_number(kind), index);
    // A navigation that the click starts is announced a moment later; give it that moment, so
    // that a page wait right after the click sees the page as loading.
    auto* page = static_cast<BrowserPage*>(page_.data());
    QElapsedTimer waited;
    waited.start();
    while (page_ && !page->loading() && waited.elapsed() < CLICK_NAVIGATION_GRACE_MS) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }

  Text document_source() override { return to_gbk(query("source").toString()); }

  int64_t file_size() override {
    const QJsonValue size = query("fileSize");
    return size.isDouble() ? static_cast<int64_t>(size.toDouble()) : -1;
  }

 private:
  // The answer of the document, or null once it is gone; a document that is gone never comes
  // back, so it is not asked again.
  QJsonValue query(const char* op, int a = 0, int b = 0) {
    if (gone_) return QJsonValue();
    const ScriptAnswer answer = run_document_script(page_, op, stamp_, a, b);
    if (!page_ || (answer.answered && answer.value.isNull())) gone_ = true;
    return answer.answered ? answer.value : QJsonValue();
  }

  QPointer<QWebEnginePage> page_;
  qint64 stamp_;
  bool top_;
  bool gone_ = false;
};

// Stamps are unique in the process, so a stamp of a replaced document never names a new one.
qint64 next_stamp = 1;

}  // namespace

// -----------------------------------------------------------------------------------------------

void prepare_webengine_environment(const std::vector<std::string>& extra_trusted_ca_files) {
  // Chromium refuses to run as root with its sandbox on.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
  auto add_flag = [&flags](const QByteArray& flag) {
    if (has_flag(flags, flag)) return;
    if (!flags.isEmpty()) flags += ' ';
    flags += flag;
  };
  // Hyperlink-auditing pings are never sent.
  add_flag("--no-pings");
  // Without a display there is no GPU to use: render in software.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) {
    add_flag("--disable-gpu");
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  std::vector<std::string> ca_files;
  const std::string build_ca = FERROWICK_TEST_CA_FILE;
  if (!build_ca.empty()) ca_files.push_back(build_ca);
  ca_files.insert(ca_files.end(), extra_trusted_ca_files.begin(), extra_trusted_ca_files.end());
  if (!ca_files.empty() && certificate_home().empty()) {
    certificate_home() = make_certificate_home(ca_files);
    if (!certificate_home().empty()) std::atexit(remove_certificate_home);
  }
}

std::string make_certificate_home(const std::vector<std::string>& ca_files) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "ferrowick-home-XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) return {};
  const fs::path home = pattern;
  const fs::path database = home / ".pki" / "nssdb";
  fs::create_directories(database, error);
  const std::string location = "sql:" + database.string();
  bool ok = !error && run_quietly({"certutil", "-N", "-d", location, "--empty-password"});
  for (size_t i = 0; ok && i < ca_files.size(); ++i) {
    ok =
        run_quietly({"certutil", "-A", "-d", location, "-n",
                     "ferrowick-test-ca-" + std::to_string(i + 1), "-t", "C,,", "-i", ca_files[i]});
  }
  if (!ok) {
    fs::remove_all(home, error);
    return {};
  }
  setenv("HOME", home.c_str(), 1);
  return home.string();
}

// -----------------------------------------------------------------------------------------------

QtBrowserControl::QtBrowserControl(QWebEngineView* view) : view_(view) {
  if (!view) return;
  // The profile belongs to the page and so outlives it; the page belongs to the view. An
  // off-the-record profile keeps cookies in memory for the run and writes nothing to disk.
  auto* profile = new QWebEngineProfile();
  profile->setHttpCacheType(QWebEngineProfile::NoCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  auto* page = new BrowserPage(profile, view);
  profile->setParent(page);
  page_ = page;
  view->setPage(page);
  view->setContextMenuPolicy(Qt::NoContextMenu);
}

QtBrowserControl::~QtBrowserControl() = default;

void QtBrowserControl::navigate(const std::string& address) {
  if (!view_ || !page_) return;
  static_cast<BrowserPage*>(page_.data())->note_navigation();
  view_->load(QUrl::fromUserInput(QString::fromUtf8(gbk_to_utf8(address))));
}

void QtBrowserControl::refresh() {
  if (!page_) return;
  static_cast<BrowserPage*>(page_.data())->note_navigation();
  page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

std::vector<std::shared_ptr<DocumentView>> QtBrowserControl::bind_documents() {
  std::vector<std::shared_ptr<DocumentView>> documents;
  auto* page = static_cast<BrowserPage*>(page_.data());
  if (!page || !page->navigated()) return documents;
  const ScriptAnswer answer =
      run_document_script(page_, "bind", 0, 0, 0, next_stamp, page->finished_a_load());
  if (!answer.answered || !answer.value.isObject()) return documents;
  const QJsonObject bound = answer.value.toObject();
  next_stamp = std::max<qint64>(next_stamp, bound.value(QLatin1String("next")).toInteger());
  for (const QJsonValue& stamp : bound.value(QLatin1String("docs")).toArray()) {
    documents.push_back(
        std::make_shared<QtDocumentView>(page_, stamp.toInteger(), documents.empty()));
  }
  return documents;
}

QWebEngineView* QtBrowserControl::view() const { return view_.data(); }

QWebEnginePage* QtBrowserControl::page() const { return page_.data(); }

}  // namespace ferrowick
