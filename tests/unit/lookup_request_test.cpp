// The rating lookup's request as it goes out on the wire: the request that rating_request builds,
// sent by the libcurl client to a loopback server that records every byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "app/rating_lookup.h"
#include "app/settings.h"
#include "platform/http.h"
#include "recording_server.h"

namespace ferrowick {
namespace {

using test_support::TestServer;

const std::string TARGET_PATH = "/handler/TaobaoInfo.ashx?nickCode=";
const std::string STAMP = "&_=1374664556906";

struct NickCase {
  const char* label;
  Text nick;  // GBK
  std::string escaped;
};

const std::vector<NickCase> NICK_CASES = {
    {"a Chinese character", gbk("张"), "%u5F20"},
    {"an apostrophe", "'", "%u2019"},
    {"a space", " ", "%20"},
    {"the empty nick", "", ""},
    {"letters, kept signs and a mix", gbk("a-b.c_d'e 张三@*+/"),
     "a-b.c_d%u2019e%20%u5F20%u4E09@*+/"},
};

TEST(LookupRequest, GoesOutWithTheEscapedNickTheHeadersInOrderAndNoBody) {
  for (const NickCase& c : NICK_CASES) {
    SCOPED_TRACE(c.label);
    TestServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"}});
    const RatingRequest request = rating_request(c.nick, server.host());
    const std::string target = TARGET_PATH + c.escaped + STAMP;
    EXPECT_EQ(request.address, server.base() + target);

    const HttpAnswer answer = make_curl_http_client()->http_access(
        request.address, "POST", request.headers, LOOKUP_USER_AGENT);
    server.stop();
    EXPECT_EQ(answer.body, "ok");

    // The client puts Host and User-Agent first, then the lookup's own headers in their order;
    // Content-Length: 0 announces that no body follows.
    const std::string expected = "POST " + target + " HTTP/1.1\r\nHost: " + server.host() +
                                 "\r\nUser-Agent: " + LOOKUP_USER_AGENT +
                                 "\r\nReferer: " + request.address +
                                 "\r\nAccept: */*\r\nAccept-Language: zh-cn"
                                 "\r\nContent-Type: application/x-www-form-urlencoded"
                                 "\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(server.connections().size(), 1u);
    EXPECT_EQ(server.connections()[0], expected);
  }
}

TEST(LookupRequest, AddressesTheRatingServiceByDefault) {
  const RatingRequest request = rating_request(gbk("张"));
  EXPECT_EQ(request.address,
            std::string("http://") + RATING_SERVICE_HOST + TARGET_PATH + "%u5F20" + STAMP);
  EXPECT_EQ(request.headers, "Referer: " + request.address +
                                 "\r\nAccept: */*\r\nAccept-Language: zh-cn"
                                 "\r\nContent-Type: application/x-www-form-urlencoded");
}

TEST(LookupRequest, AnUnresolvableHostGivesAnEmptyAnswerAndCountsOfZero) {
  // A host label of 64 bytes is no DNS name: the resolver refuses it without asking any server,
  // so nothing leaves the machine.
  const std::string host = std::string(64, 'a') + ".invalid";
  const RatingRequest request = rating_request(gbk("张"), host);
  const HttpAnswer answer = make_curl_http_client()->http_access(
      request.address, "POST", request.headers, LOOKUP_USER_AGENT);
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.header, "");
  const BuyerRating rating = read_buyer_rating(rating_answer_text(answer));
  EXPECT_EQ(rating.neutral_count, 0);
  EXPECT_EQ(rating.negative_count, 0);
}

}  // namespace
}  // namespace ferrowick
