// The loopback stand-in (tests/standin/standin.py) driven through the curl client: its pages
// carry the landmarks the watch relies on and its rating answers carry the counts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/rating_lookup.h"
#include "platform/http.h"
#include "tests/support/process.h"
#include "tests/support/standin_process.h"

namespace ferrowick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string STANDIN_DIR = std::string(FERROWICK_SOURCE_DIR) + "/tests/standin";
using test_support::on_path;
using test_support::StandinProcess;
using test_support::TemporaryDirectory;

// The folder of one stand-in: its pictures (b.jpg) and, with https, make_cert.sh's certificates.
class StandinFolder {
 protected:
  // Everything the process reads from disk is prepared here, because Standin builds this base
  // first and starts the process from its second base.
  explicit StandinFolder(bool with_https) {
    fs::create_directories(fs::path(folder_.path()) / "pictures");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the picture is complete before the process can serve it. Binary mode keeps its
    // bytes unchanged.
    std::ofstream(fs::path(folder_.path()) / "pictures" / "b.jpg", std::ios::binary) << PICTURE;
    if (with_https && test_support::run_program(
                          {"bash", STANDIN_DIR + "/make_cert.sh", cert_dir().string()}) != 0) {
      // The ASSERT macros return from the function and cannot be used in a constructor. This one
      // records the failure and goes on, and the test then meets its own check of started().
      ADD_FAILURE() << "make_cert.sh failed";
    }
  }

  // This reads folder_, so it may be called only once StandinFolder is built; Standin calls it
  // while initialising its second base. Without https the certificate folder is passed as an empty
  // string.
  StandinProcess::Options options(const std::string& script, bool with_https) const {
    return {.directory = folder_.path(),
            .script = script,
            .cert_dir = with_https ? cert_dir().string() : "",
            .pictures_dir = (fs::path(folder_.path()) / "pictures").string()};
  }

 public:
  // The constructor creates only the pictures folder. This path is handed to make_cert.sh, and the
  // HTTPS test takes ca.pem from it afterwards.
  fs::path cert_dir() const { return fs::path(folder_.path()) / "certs"; }

  // Some of these bytes are not valid UTF-8, so a comparison with the served picture also shows
  // any text conversion on the way.
  static inline const std::string PICTURE = std::string("\xFF\xD8\xFF\xE0", 4) + "not quite a jpeg";

 private:
  TemporaryDirectory folder_{"ferrowick-standin"};
};

// One stand-in process in a temporary folder, stopped (SIGTERM, then SIGKILL) at the end, before
// its folder is removed.
class Standin : public StandinFolder, public StandinProcess {
 public:
  // The order of the bases matters. StandinFolder is built first, so options() finds a ready
  // folder, and bases are destroyed in reverse, so the process goes before the folder it uses.
  Standin(const std::string& script, bool with_https)
      : StandinFolder(with_https), StandinProcess(options(script, with_https)) {}
};

// Orders: one young waiting order, one old paid order (listed last), one that appears later.
const std::string SCRIPT = R"({
  "lifetime_seconds": 300,
  "messenger_logged_in": true,
  "seller_name": "测试卖家",
  "orders": [
    {"order_number": "1001", "buyer": "张三", "age_seconds": 60, "status": "waiting"},
    {"order_number": "1002", "buyer": "李四", "age_seconds": 7200, "status": "paid"},
    {"order_number": "1003", "buyer": "王五", "age_seconds": 0, "appear_after_seconds": 3600}
  ],
  "buyers": {
    "张三": {"neutral": 3, "negative": 12},
    "李四": {"neutral": 1, "negative": 2, "encoding": "utf-8-header"},
    "饼干": {"neutral": 4, "negative": 5, "set_cookie": "sid=xyz; Path=/"},
    "跳转": {"neutral": 6, "negative": 7, "redirect": true},
    "错误": {"neutral": 8, "negative": 9, "status": 500},
    "零": {"neutral": 1, "negative": 6, "nul_in_body": true},
    "断开": {"neutral": 2, "negative": 8, "reset_mid_body": true}
  },
  "config_text": "<p>防差图片地址：{banner}/b.jpg-</p><p>点击打开地址1：{config}/more.html-</p>"
})";

class StandinSmoke : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so a machine without python3 reports
  // skipped tests instead of failures to start.
  void SetUp() override {
    if (!on_path("python3")) GTEST_SKIP() << "python3 is not on PATH";
  }

  // The nick goes into the address as it stands, so the caller must escape it: 张 is U+5F20 and is
  // passed as %u5F20. The same address serves as the target and as the Referer, and the header
  // lines are joined by CRLF with none after the last.
  HttpAnswer look_up(const Standin& standin, const std::string& escaped_nick) {
    const std::string address = standin.http_base("rating") +
                                "/handler/TaobaoInfo.ashx?nickCode=" + escaped_nick +
                                "&_=1374664556906";
    const std::string headers = "Referer: " + address +
                                "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                                "Content-Type: application/x-www-form-urlencoded";
    return client_->http_access(address, "POST", headers, LOOKUP_USER_AGENT);
  }

  // Each test gets a new fixture and so a new client. Within one test the lookups share it, which
  // lets a cookie set by one answer come back with later requests.
  std::unique_ptr<HttpClient> client_ = make_curl_http_client();
};

// The text of the n-th (1-based) A element of a page, or "" when there are fewer.
std::string link_text(const std::string& page, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    // Later rounds start one byte past the last match; otherwise the same element would be found
    // again. For n = 2 the first round finds the first link and the second round the next.
    at = page.find("<a ", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "";
  }
  // The text starts after the ">" that ends the opening tag, so attributes do not matter. In <a
  // href="#">x</a> open is 11 and close is 13, which gives one byte, "x".
  const std::size_t open = page.find('>', at);
  const std::size_t close = page.find("</a>", open);
  return page.substr(open + 1, close - open - 1);
}

TEST_F(StandinSmoke, SoldItemsPageCarriesTheLandmarks) {
  Standin standin(SCRIPT, false);
  ASSERT_TRUE(standin.started()) << standin.failure();
  const std::string page = client_->http_read(standin.http_base("marketplace_http") + "/sold");

  EXPECT_EQ(link_text(page, 2), gbk("测试卖家"));
  const std::string marker = gbk("<!--begin 订单块list begin -->");
  const std::size_t marker_at = page.find(marker);
  ASSERT_NE(marker_at, std::string::npos);
  // The search goes on one byte after the first marker, so this checks that the page holds the
  // marker exactly once.
  EXPECT_EQ(page.find(marker, marker_at + 1), std::string::npos);
  // All later positions count from the end of the marker, so nothing in the page's head can be
  // taken for part of an order.
  const std::string orders = page.substr(marker_at + marker.size());

  // The young waiting order first: deal time up to "<", the two keys, the waiting status.
  const std::string label = gbk("成交时间：");
  const std::size_t block = orders.find(label);
  ASSERT_NE(block, std::string::npos);
  const std::size_t time_end = orders.find('<', block);
  const std::string deal_time =
      orders.substr(block + label.size(), time_end - block - label.size());
  std::tm parts{};
  // Each conversion takes at most its stated width but also accepts fewer digits, and sscanf
  // ignores what follows the last field. The length check below closes both gaps: 10 for the date,
  // 1 for the space and 8 for the time make 19.
  ASSERT_EQ(std::sscanf(deal_time.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &parts.tm_year, &parts.tm_mon,
                        &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec),
            6)
      << deal_time;
  ASSERT_EQ(deal_time.size(), 19u);
  // std::tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. With tm_isdst
  // at -1, mktime works out summer time itself; the 0 left by parts{} would claim there is none
  // and could shift the age by an hour.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  parts.tm_isdst = -1;
  // mktime takes the fields as local time, so the page's times must be in the time zone of the
  // test process.
  const double age = std::difftime(std::time(nullptr), std::mktime(&parts));
  // The page gives whole seconds, so the lower bound leaves one second below the scripted 60.
  EXPECT_GE(age, 59);
  EXPECT_LT(age, 120);  // 60 s when it appeared, plus the stand-in's start-up

  const std::string waiting = gbk("等待买家付款");
  const std::size_t status_at = orders.find(waiting, block);
  ASSERT_NE(status_at, std::string::npos);
  // The slice runs from the deal time to the first waiting status after it, which ties the keys
  // checked below to this one order. The "&" and the closing quote end each value, so a longer
  // number such as 10010 would not match.
  const std::string first_block = orders.substr(block, status_at - block);
  EXPECT_NE(first_block.find("biz_order_id=1001&"), std::string::npos);
  EXPECT_NE(first_block.find("userID=" + gbk("张三") + "\""), std::string::npos);

  // The paid order comes after it and no waiting status follows it; the later order is absent.
  const std::size_t paid_at = orders.find("biz_order_id=1002&");
  ASSERT_NE(paid_at, std::string::npos);
  EXPECT_GT(paid_at, status_at);
  EXPECT_NE(orders.find(gbk("买家已付款"), paid_at), std::string::npos);
  EXPECT_EQ(orders.find(waiting, paid_at), std::string::npos);
  // Order 1003 is scripted to appear after 3600 seconds, far longer than this test runs.
  EXPECT_EQ(orders.find("1003"), std::string::npos);
}

// Each request of /sold gets the fault that the script names for its number, once; an order
// kept for a later request appears from it on.
TEST_F(StandinSmoke, SoldItemsFaultsComeAtTheirRequest) {
  // The keys of sold_faults are request numbers counted from 1. The rows of the table below are
  // read in that order, so the second row is the answer to request 2, the redirect.
  Standin standin(R"({
    "lifetime_seconds": 300,
    "sold_faults": {"2": "redirect", "3": "hang", "4": "location", "5": "window_open",
                    "6": "huge"},
    "huge_comment_bytes": 1234,
    "orders": [{"order_number": "9001", "buyer": "周七", "appear_from_sold_request": 3}]
  })",
                  false);
  ASSERT_TRUE(standin.started()) << standin.failure();
  const std::string sold = standin.http_base("marketplace_http") + "/sold";
  const struct {
    const char* fault;
    const char* holds;  // what the answer (after redirects) holds
    bool order;         // the kept order is on it
  } answers[] = {
      {"none", "</body></html>", false},
      {"redirect", "<title>/expired</title>", false},
      {"hang", "setTimeout(function(){for(;;){}},300)", true},
      {"location", "location.href='/elsewhere'", true},
      {"window_open", "window.open('/popup')", true},
      {"huge", "'x'.repeat(1234)", true},
      {"none again", "</body></html>", true},
  };
  // Each row costs exactly one request. Another read of /sold in between would move every later
  // row to the wrong fault.
  for (const auto& a : answers) {
    const std::string page = client_->http_read(sold);
    EXPECT_NE(page.find(a.holds), std::string::npos) << a.fault << ": " << page;
    EXPECT_EQ(page.find("biz_order_id=9001&") != std::string::npos, a.order) << a.fault;
    // A script is expected only where the order and a fault meet, which is requests 3 to 6. The
    // redirected page has neither, and the last page has the order without a fault.
    const bool scripted = a.order && std::string(a.fault) != "none again";
    EXPECT_EQ(page.find("<script>") != std::string::npos, scripted) << a.fault;
  }
}

TEST_F(StandinSmoke, RatingServiceAnswersTheLookup) {
  Standin standin(SCRIPT, false);
  ASSERT_TRUE(standin.started()) << standin.failure();
  const std::string neutral = gbk("近半年中评：");
  const std::string negative = gbk("近半年差评：");

  const HttpAnswer zhang = look_up(standin, "%u5F20%u4E09");  // 张三
  // The space after the neutral count and the quote after the negative one are part of the search,
  // so "3 " cannot match the front of a longer number.
  EXPECT_NE(zhang.body.find(neutral + "3 "), std::string::npos);
  EXPECT_NE(zhang.body.find(negative + "12\""), std::string::npos);
  EXPECT_NE(zhang.header.find("charset=gbk"), std::string::npos);

  const HttpAnswer li = look_up(standin, "%u674E%u56DB");  // 李四, UTF-8 named in the header
  EXPECT_NE(li.header.find("charset=UTF-8"), std::string::npos) << li.header;
  // This text is sought as UTF-8, without gbk(), because the client hands over the body in the
  // encoding in which it was sent.
  EXPECT_NE(li.body.find("近半年差评：2\""), std::string::npos);

  // A buyer whom the script does not list still gets a full answer, with both counts at zero.
  const HttpAnswer unknown = look_up(standin, "nobody");
  EXPECT_NE(unknown.body.find(neutral + "0 "), std::string::npos);
  EXPECT_NE(unknown.body.find(negative + "0\""), std::string::npos);

  // Behaviours for the client's own cases.
  EXPECT_NE(look_up(standin, "%u997C%u5E72").header.find("Set-Cookie: sid=xyz"),  // 饼干
            std::string::npos);
  const HttpAnswer redirected = look_up(standin, "%u8DF3%u8F6C");  // 跳转
  EXPECT_NE(redirected.body.find(negative + "7\""), std::string::npos);
  // rfind with position 0 can match only at the very start. The header must therefore begin with
  // the final answer's status, not with that of the redirect.
  EXPECT_EQ(redirected.header.rfind("HTTP/1.1 200", 0), 0u);
  const HttpAnswer failed = look_up(standin, "%u9519%u8BEF");  // 错误
  EXPECT_EQ(failed.header.rfind("HTTP/1.1 500", 0), 0u) << failed.header;
  // An error status does not cost the body: the client still returns it with its counts.
  EXPECT_NE(failed.body.find(negative + "9\""), std::string::npos);
  const HttpAnswer nul = look_up(standin, "%u96F6");  // 零
  // The scripted zero byte lies between the two counts. Finding the negative count behind it shows
  // that the body is kept by length and not cut as a C string.
  const std::size_t nul_at = nul.body.find('\0');
  ASSERT_NE(nul_at, std::string::npos);
  EXPECT_LT(nul.body.find(neutral + "1 "), nul_at);
  EXPECT_GT(nul.body.find(negative + "6\""), nul_at);
  const HttpAnswer cut = look_up(standin, "%u65AD%u5F00");  // 断开
  // The connection breaks inside the body. The part already received is returned, with the neutral
  // count in it and the negative one missing.
  EXPECT_NE(cut.body.find(neutral + "2 "), std::string::npos);
  EXPECT_EQ(cut.body.find(negative), std::string::npos);

  // The cookie came back with the lookups after it; the log holds the raw request.
  const std::string state =
      client_->http_read(standin.http_base("marketplace_http") + "/_control/state");
  EXPECT_NE(state.find("\"cookie\": \"sid=xyz\""), std::string::npos) << state;
  // The lookup was sent as POST, but the address it was redirected to is fetched with GET.
  EXPECT_NE(state.find("\"path\": \"/handler/redirected.ashx\", \"method\": \"GET\""),
            std::string::npos)
      << state;
  const std::string log = standin.log();
  // The log writes CR and LF as the escapes \r and \n, hence the doubled backslashes. The request
  // line also shows that the client sends the %u escapes unchanged.
  EXPECT_NE(log.find("\"raw\": \"POST /handler/TaobaoInfo.ashx?nickCode=%u5F20%u4E09"
                     "&_=1374664556906 HTTP/1.1\\r\\nHost: 127.0.0.1:" +
                     std::to_string(standin.port("rating")) + "\\r\\nUser-Agent: Mozilla/4.0"),
            std::string::npos)
      << log;
  EXPECT_EQ(standin.stop(), 0);
}

TEST_F(StandinSmoke, ConfigurationPageAndBanner) {
  Standin standin(SCRIPT, false);
  ASSERT_TRUE(standin.started()) << standin.failure();
  const std::string base = standin.http_base("config");
  EXPECT_EQ(client_->http_read(base + "/config.html"), "<p>防差图片地址：" + base +
                                                           "/banner/b.jpg-</p><p>点击打开地址1：" +
                                                           base + "/more.html-</p>");
  EXPECT_EQ(client_->http_read(base + "/banner/b.jpg"), Standin::PICTURE);

  // config_hex gives the page as raw bytes: e9 98 b2 ff 2d, where 2d is "-". The byte ff cannot
  // occur in UTF-8, so an equal result shows that http_read does not convert what it reads.
  Standin raw(R"({"lifetime_seconds": 300, "config_hex": "e998b2ff2d"})", false);
  ASSERT_TRUE(raw.started()) << raw.failure();
  EXPECT_EQ(client_->http_read(raw.http_base("config") + "/config.html"), "\xE9\x98\xB2\xFF-");
}

TEST_F(StandinSmoke, LoginPageFollowsTheMessengerSwitchOverHttps) {
  if (!on_path("openssl")) GTEST_SKIP() << "openssl is not on PATH";
  Standin standin(SCRIPT, true);
  ASSERT_TRUE(standin.started()) << standin.failure();
  const std::string login =
      "https://127.0.0.1:" + std::to_string(standin.port("marketplace_https")) + "/";

  // The system's trust store does not know the test CA: verification refuses the page.
  EXPECT_EQ(client_->http_read(login), "");

  // A second client that trusts the test CA reads the same address, so the difference from the
  // empty answer above comes from the trust setting alone.
  HttpClientOptions trusting;
  trusting.ca_file = (standin.cert_dir() / "ca.pem").string();
  auto client = make_curl_http_client(trusting);
  const std::string page = client->http_read(login);
  std::size_t forms = 0;
  for (std::size_t at = page.find("<form"); at != std::string::npos;
       at = page.find("<form", at + 1))
    ++forms;
  EXPECT_EQ(forms, 3u);
  // With three forms counted, the last "<form" is the third one.
  const std::string third_form = page.substr(page.rfind("<form"));
  EXPECT_NE(third_form.find(" checked>"), std::string::npos);
  // Verification also compares the host name, so the certificate has to cover localhost as well as
  // 127.0.0.1.
  EXPECT_NE(client
                ->http_read("https://localhost:" +
                            std::to_string(standin.port("marketplace_https")) + "/home")
                .find(gbk("已卖出的宝贝")),
            std::string::npos);

  // The switch is thrown over plain HTTP and its effect is read over HTTPS, so both ports must
  // share one state.
  const std::string control = standin.http_base("marketplace_http") + "/_control/messenger?on=0";
  EXPECT_NE(client->http_access(control, "POST", "", "test").body.find("false"), std::string::npos);
  const std::string logged_out = client->http_read(login);
  // A failed read gives an empty page, which would also lack "checked". This makes sure that a
  // real page arrived first.
  ASSERT_NE(logged_out.find("<form"), std::string::npos);
  EXPECT_EQ(logged_out.find("checked"), std::string::npos);
  EXPECT_EQ(standin.stop(), 0);
}

TEST_F(StandinSmoke, EndsAfterItsLifetime) {
  Standin standin(R"({"lifetime_seconds": 1})", false);
  ASSERT_TRUE(standin.started()) << standin.failure();
  // Nothing asks the process to stop; it must end by itself after one second, with exit code 0.
  EXPECT_EQ(standin.wait_for_exit(15s), 0);
}

}  // namespace
}  // namespace ferrowick
