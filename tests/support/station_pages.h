// Two stations on one database: what one stores shows at once on the other's kept pages, whatever the engine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "station/pages.h"
#include "station/station.h"
#include "station/store.h"
#include "support/station_forms.h"

namespace vormika::station::testing {

// a and b are stores on the same database, each behind a station of its own.
inline void ExpectUploadByAnotherStationShowsAtOnce(Store& storeA, Store& storeB) {
  UploadLimiter limiter{0, std::chrono::seconds(60)};
  Station a(storeA, limiter), b(storeB, limiter);
  const auto post = [](Station& s, const std::string& name, int score) {
    return s.Handle({"POST", std::string(kStationPath), "application/x-www-form-urlencoded",
                     FormBody(UploadFields(name, "", "", {{score}})), "10.0.0.1", ""});
  };
  const Request standings{"GET", std::string(kStationPath) + "?level=1", "", "", "10.0.0.2", ""};
  const Request json{"GET", "/api/v1/standings?level=1", "", "", "10.0.0.2", ""};
  ASSERT_EQ(post(a, "first", 500).status, 200);
  EXPECT_EQ(a.Handle(standings).body, a.Handle(standings).body);
  EXPECT_EQ(a.Handle(json).body.find("second"), std::string::npos);
  ASSERT_EQ(post(b, "second", 900).status, 200);
  const std::string page = a.Handle(standings).body;
  EXPECT_NE(page.find("second"), std::string::npos);
  EXPECT_LT(page.find("second"), page.find("first"));
  EXPECT_NE(a.Handle(json).body.find("\"place\":1,\"name\":\"second\""), std::string::npos);
  // A replacement keeps the number of entries but still shows.
  ASSERT_EQ(post(b, "first", 1000).status, 200);
  EXPECT_NE(a.Handle(json).body.find("\"place\":1,\"name\":\"first\""), std::string::npos);
}

}  // namespace vormika::station::testing
