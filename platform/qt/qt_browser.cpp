#include "platform/qt/qt_browser.h"

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/encoding.h"
#include "platform/qt/page_ops_script.h"  // generated from page_ops.js
#include "platform/qt/qt_wait.h"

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

// The installer of the page operations (below).
QWebEngineScript page_ops_installer();

}  // namespace

// ---------------------------------------------------------------------------------------------
// The page: silent, in one window, with no icons.

class BrowserPage final : public QWebEnginePage {
 public:
  BrowserPage(QWebEngineProfile* profile, QObject* parent, bool held)
      : QWebEnginePage(profile, parent), held_(held) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // A page that asks for a new window gets its address loaded here instead: the control has
    // one page, and a link's page opens in the same control. A held page refuses it unless the
    // program's own click asked.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
              const QUrl url = request.requestedUrl();
              if (held_ && !clicking_) return;
              if (url.isValid() && !url.isEmpty()) {
                QTimer::singleShot(0, this, [this, url] {
                  note_navigation();
                  load(url);
                });
              }
            });
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
      navigated_ = true;
      loading_ = true;
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool) {
      finished_ = true;
      loading_ = false;
      program_loading_ = false;
    });
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus, int) { dead_ = true; });
    // Certificate errors are left unanswered, which rejects them: such a page does not load.
    scripts().insert(page_ops_installer());
  }

  // The program asked for a navigation or a reload.
  void note_navigation() {
    navigated_ = true;
    loading_ = true;
    program_request_ = true;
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

  void hold() { held_ = true; }
  bool held() const { return held_; }
  // While the program's own click runs, the page's navigations and new windows are its.
  void set_clicking(bool clicking) { clicking_ = clicking; }

  // The renderer is gone: nothing of the page answers until the page is replaced.
  bool dead() const { return dead_; }
  // Called when a query of the page goes unanswered within BROWSER_SCRIPT_TIMEOUT_MS, or meets
  // a dead renderer; it may replace (and so delete) this page.
  std::function<void()> on_unanswered;

 protected:
  bool acceptNavigationRequest(const QUrl&, NavigationType type, bool main_frame) override {
    if (!main_frame || !held_ || clicking_) return true;
    if (program_request_ && (type == NavigationTypeTyped || type == NavigationTypeReload)) {
      program_request_ = false;
      program_loading_ = true;
      return true;
    }
    // The server's redirect of the program's own request.
    return type == NavigationTypeRedirect && program_loading_;
  }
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
  bool held_ = false;
  bool clicking_ = false;
  bool navigated_ = false;
  bool finished_ = false;
  bool loading_ = false;
  bool program_request_ = false;
  bool program_loading_ = false;
  bool dead_ = false;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Scripts. The page operations are one function (page_ops.js, embedded at build time),
// installed once in each top window of the application world (at the document's creation, or
// by the first query that misses it); every query is then a short call of it. The documents'
// stamps live there too, in a registry on the top window, so a new top document drops them all.

// How a click waits for the navigation it may start to be announced.
constexpr int CLICK_NAVIGATION_GRACE_MS = 100;

// Defines window.__ferrowickOps(op, id, a, b, nextId, allowBlank); page_ops.js tells its answers.
QWebEngineScript page_ops_installer() {
  QWebEngineScript script;
  script.setName(QStringLiteral("ferrowick-page-ops"));
  script.setSourceCode(QString::fromUtf8(PAGE_OPS_SCRIPT));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

// What a query gave.
struct ScriptAnswer {
  enum Kind {
    Value,   // value holds the answer
    Gone,    // the document is gone
    Failed,  // the page answered, but the operation failed
    Silent,  // no answer within BROWSER_SCRIPT_TIMEOUT_MS, or the renderer is gone
  };
  Kind kind = Silent;
  QVariant value;
};

// Runs one script in the application world and waits for its result.
std::optional<QVariant> run_script(BrowserPage* page, const QString& script) {
  // The callback may come after the time-out, or never; it only touches this shared state.
  struct State {
    bool done = false;
    QVariant result;
    NestedWait* wait = nullptr;
  };
  auto state = std::make_shared<State>();
  NestedWait wait;
  state->wait = &wait;
  QPointer<BrowserPage> alive(page);
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [state](const QVariant& v) {
    state->done = true;
    state->result = v;
    if (state->wait) state->wait->end();
  });
  if (!state->done) {
    wait.end_on(page, &QObject::destroyed);
    wait.end_on(page, &QWebEnginePage::renderProcessTerminated);
    wait.run(BROWSER_SCRIPT_TIMEOUT_MS, Qt::CoarseTimer);
  }
  state->wait = nullptr;
  if (!state->done) return std::nullopt;
  return std::move(state->result);
}

ScriptAnswer run_document_script(const QPointer<QWebEnginePage>& page_pointer, const char* op,
                                 qint64 id = 0, qint64 a = 0, int b = 0, qint64 next_id = 0,
                                 bool allow_blank = false) {
  ScriptAnswer answer;
  auto* page = static_cast<BrowserPage*>(page_pointer.data());
  if (!page) return answer;
  // A copy: the call may delete the page, and its member with it.
  const auto unanswered = [page] {
    if (const std::function<void()> callback = page->on_unanswered) callback();
  };
  if (page->dead()) {
    unanswered();
    return answer;
  }
  const QString call = QStringLiteral(
                           "window.__ferrowickOps ? window.__ferrowickOps('%1', %2, %3, "
                           "%4, %5, %6) : 0;")
                           .arg(QLatin1String(op))
                           .arg(id)
                           .arg(a)
                           .arg(b)
                           .arg(next_id)
                           .arg(allow_blank ? QStringLiteral("true") : QStringLiteral("false"));
  std::optional<QVariant> result = run_script(page, call);
  // A document made before the installer could run (or without it): install, then ask again.
  if (result && result->typeId() != QMetaType::QVariantList && result->toInt() == 0 &&
      page_pointer) {
    result = run_script(page, QString::fromUtf8(PAGE_OPS_SCRIPT) + call);
  }
  if (!page_pointer) return answer;
  if (!result) {
    unanswered();
    return answer;
  }
  if (result->typeId() != QMetaType::QVariantList) {
    answer.kind = ScriptAnswer::Failed;
    return answer;
  }
  const QVariantList list = result->toList();
  if (list.size() != 1) {
    answer.kind = ScriptAnswer::Failed;
  } else if (!list[0].isValid() || list[0].typeId() == QMetaType::Nullptr) {
    answer.kind = ScriptAnswer::Gone;
  } else {
    answer.kind = ScriptAnswer::Value;
    answer.value = list[0];
  }
  return answer;
}

Text to_gbk(const QString& text) {
  return utf16_to_gbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size())));
}

ElementData element_from(const QVariant& value) {
  const QVariantList fields = value.toList();
  ElementData element;
  if (fields.size() != 5) return element;
  element.tag = to_gbk(fields[0].toString());
  for (const QVariant& pair : fields[1].toList()) {
    const QVariantList name_value = pair.toList();
    if (name_value.size() != 2) continue;
    element.attributes.emplace_back(to_gbk(name_value[0].toString()),
                                    to_gbk(name_value[1].toString()));
  }
  element.checked = fields[2].toBool();
  element.inner_text = to_gbk(fields[3].toString());
  // A void element has no content, whatever the browser holds under it.
  if (!is_void_tag(element.tag)) element.inner_html = to_gbk(fields[4].toString());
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
    for (const QVariant& value : query("forms").toList()) {
      const QVariantList form_and_elements = value.toList();
      if (form_and_elements.size() != 2) continue;
      FormData form;
      form.form = element_from(form_and_elements[0]);
      for (const QVariant& element : form_and_elements[1].toList()) {
        form.elements.push_back(element_from(element));
      }
      forms.push_back(std::move(form));
    }
    return forms;
  }

  std::vector<ElementData> elements(ElementKind kind) override {
    std::vector<ElementData> elements;
    for (const QVariant& value : query("elements", kind_number(kind)).toList()) {
      elements.push_back(element_from(value));
    }
    return elements;
  }

  // The element's own click() runs synchronously in the page and returns; a navigation that it
  // starts goes on after the answer.
  void click(ElementKind kind, int index) override {
    if (index < 0) return;
    auto* page = static_cast<BrowserPage*>(page_.data());
    if (page) page->set_clicking(true);
    query("click", kind_number(kind), index);
    // A navigation that the click starts is announced a moment later; give it that moment, so
    // that a page wait right after the click sees the page as loading.
    spin_until([&] { return !page_ || page->loading(); }, CLICK_NAVIGATION_GRACE_MS);
    if (page_) page->set_clicking(false);
  }

  Source document_source(int64_t limit) override {
    const QVariant source = query("source", limit);
    if (source.typeId() == QMetaType::Bool) return {Text(), true};
    return {to_gbk(source.toString()), false};
  }

  int64_t file_size() override {
    const QVariant size = query("fileSize");
    bool ok = false;
    const double value = size.toDouble(&ok);
    return ok && size.isValid() ? static_cast<int64_t>(value) : -1;
  }

  Text address() override { return to_gbk(query("address").toString()); }

 private:
  // The answer of the document, or nothing once it is gone; a document that is gone never comes
  // back, so it is not asked again.
  QVariant query(const char* op, qint64 a = 0, int b = 0) {
    if (gone_) return QVariant();
    const ScriptAnswer answer = run_document_script(page_, op, stamp_, a, b);
    if (!page_ || answer.kind == ScriptAnswer::Gone) gone_ = true;
    return answer.kind == ScriptAnswer::Value ? answer.value : QVariant();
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

void prepare_webengine_environment() {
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
}

// -----------------------------------------------------------------------------------------------

QtBrowserControl::QtBrowserControl(QWebEngineView* view) : view_(view) {
  if (!view) return;
  // An off-the-record profile keeps cookies in memory for the run and writes nothing to disk.
  // It outlives every page made on it (see the destructor).
  profile_ = new QWebEngineProfile();
  profile_->setHttpCacheType(QWebEngineProfile::NoCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  view->setContextMenuPolicy(Qt::NoContextMenu);
  make_page(false);
}

QtBrowserControl::~QtBrowserControl() {
  // The page first: a profile must not go before its pages.
  delete page_.data();
  delete profile_.data();
}

void QtBrowserControl::make_page(bool held) {
  auto* page = new BrowserPage(profile_, view_, held);
  page->on_unanswered = [this] { renew_page(); };
  QWebEnginePage* old = page_.data();
  page_ = page;
  view_->setPage(page);
  if (old) {
    ++pages_replaced_;
    delete old;
  }
}

void QtBrowserControl::renew_page() {
  auto* old = static_cast<BrowserPage*>(page_.data());
  if (!view_ || !old) return;
  const QUrl shown = old->url();
  const bool navigated = old->navigated();
  make_page(old->held());
  // The fresh page loads what the old one showed, so that a wait going on finds it.
  auto* page = static_cast<BrowserPage*>(page_.data());
  if (navigated && !shown.isEmpty()) {
    page->note_navigation();
    page->load(shown);
  }
}

void QtBrowserControl::navigate(const std::string& address) {
  auto* page = static_cast<BrowserPage*>(page_.data());
  if (!view_ || !page) return;
  if (page->dead()) renew_page();
  page = static_cast<BrowserPage*>(page_.data());
  page->note_navigation();
  page->load(QUrl::fromUserInput(QString::fromUtf8(gbk_to_utf8(address))));
}

void QtBrowserControl::refresh() {
  auto* page = static_cast<BrowserPage*>(page_.data());
  if (!view_ || !page) return;
  if (page->dead()) {
    renew_page();  // which loads the address again
    return;
  }
  page->note_navigation();
  page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void QtBrowserControl::hold_page() {
  if (auto* page = static_cast<BrowserPage*>(page_.data())) page->hold();
}

std::vector<std::shared_ptr<DocumentView>> QtBrowserControl::bind_documents() {
  std::vector<std::shared_ptr<DocumentView>> documents;
  auto* page = static_cast<BrowserPage*>(page_.data());
  if (!page || !page->navigated()) return documents;
  const ScriptAnswer answer =
      run_document_script(page_, "bind", 0, 0, 0, next_stamp, page->finished_a_load());
  if (answer.kind != ScriptAnswer::Value) return documents;
  const QVariantList bound = answer.value.toList();
  if (bound.isEmpty()) return documents;
  next_stamp = std::max<qint64>(next_stamp, bound[0].toLongLong());
  for (qsizetype i = 1; i < bound.size(); ++i) {
    documents.push_back(
        std::make_shared<QtDocumentView>(page_, bound[i].toLongLong(), documents.empty()));
  }
  return documents;
}

QWebEngineView* QtBrowserControl::view() const { return view_.data(); }

QWebEnginePage* QtBrowserControl::page() const { return page_.data(); }

}  // namespace ferrowick
