#pragma once
// Qt WebEngine backend of the browser control.
//
// Implements:
//  - BrowserControl over a QWebEngineView that the window backend owns: navigate, refresh and
//    the binding of the documents it shows (the top document, then its same-origin frames'); a
//    held page that only the program navigates; a page whose renderer hangs or dies replaced by
//    a fresh one on the same profile.
//  - DocumentView of each bound document, filled by one page function, installed once per top
//    document in an isolated world, so that page scripts neither see nor disturb it. Texts are
//    converted to GBK here, once, from the browser's UTF-16.
//  - The process environment that Qt WebEngine needs before QApplication exists.
// Leaves out: the page operations (WebPageOps), locator matching and the form text, which are
// written once over DocumentView; cross-origin frames, which no script can reach.
//
// Only platform/qt and tests/qt include this header.

#include <string>
#include <vector>

#include <QPointer>

#include "platform/browser.h"

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;

namespace ferrowick {

// How long one query of the page may take before it counts as failed (a hung renderer).
inline constexpr int BROWSER_SCRIPT_TIMEOUT_MS = 5000;

// To be called before QApplication is created. Turns Chromium's sandbox off when running as root
// (never otherwise), adds the Chromium flags that the program needs (software rendering without a
// display) to QTWEBENGINE_CHROMIUM_FLAGS, keeping what it holds, and shares OpenGL contexts as
// Qt WebEngine requires. The browser trusts the certificate authorities of the system and of the
// NSS database in HOME (~/.pki/nssdb), as Chromium does.
void prepare_webengine_environment();

class BrowserPage;

// The browser control `browser` of a window. The view stays the window backend's; the
// constructor gives it a page of its own that shows no dialog box, opens no window, loads no
// icons, keeps cookies in memory for the run and caches nothing, so that every navigation and
// reload fetches live. A page whose query goes unanswered within BROWSER_SCRIPT_TIMEOUT_MS (a hung
// renderer), or whose renderer has died, is replaced at once by a fresh page on the same profile
// (so the session's cookies stay) that loads the address the old one showed; that query gives
// nothing, and later ones ask the fresh page.
class QtBrowserControl : public BrowserControl {
 public:
  explicit QtBrowserControl(QWebEngineView* view);
  ~QtBrowserControl() override;
  QtBrowserControl(const QtBrowserControl&) = delete;
  QtBrowserControl& operator=(const QtBrowserControl&) = delete;

  void navigate(const std::string& address) override;
  void refresh() override;
  void hold_page() override;
  // Empty before the first navigation has shown a document, and when the page does not answer
  // within BROWSER_SCRIPT_TIMEOUT_MS.
  std::vector<std::shared_ptr<DocumentView>> bind_documents() override;

  QWebEngineView* view() const;
  // The page shown now; a replacement is a new object.
  QWebEnginePage* page() const;
  // How many times the page was replaced.
  int pages_replaced() const { return pages_replaced_; }

 private:
  void make_page(bool held);
  // Replaces the page by a fresh one on the same profile, loading the address the old one showed.
  void renew_page();

  QPointer<QWebEngineView> view_;
  QPointer<QWebEngineProfile> profile_;
  QPointer<QWebEnginePage> page_;
  int pages_replaced_ = 0;
};

}  // namespace ferrowick
