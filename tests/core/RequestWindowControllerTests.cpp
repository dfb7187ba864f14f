#include <gtest/gtest.h>

#include "Pontil/core/RequestWindowController.h"

namespace pontil {
namespace {

// The window as the controller sees it: what it was asked to show, whether
// it is up, and the user's close button.
class FakeHost : public RequestWindowController::Host {
  public:
    bool show(const Request& request) override {
        if (modelGone) return false;
        shows.push_back(request);
        isVisible = true;
        return true;
    }
    void close() override {
        ++closes;
        isVisible = false;
    }
    bool visible() const override { return isVisible; }
    void setClosedByUser(std::function<void()> closed) override { closedByUser_ = closed; }

    void userCloses() {
        isVisible = false;
        closedByUser_();
    }

    std::vector<Request> shows;
    int closes = 0;
    bool isVisible = false;
    bool modelGone = false;

  private:
    std::function<void()> closedByUser_;
};

class RequestWindowControllerTest : public testing::Test {
  protected:
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<RequestWindowController> controller = RequestWindowController::create(host);
    const Request a = Request::pairing("phone-a");
    const Request b = Request::pontDrop("offer-b");
};

TEST_F(RequestWindowControllerTest, ClosedRequestGivesWayToTheNextAndStaysDismissed) {
    controller->update({a, b});
    EXPECT_EQ(host->shows, (std::vector<Request>{a}));
    host->userCloses();
    EXPECT_FALSE(controller->shown());
    EXPECT_EQ(controller->dismissed(), (std::vector<Request>{a}));
    // Nothing shows until the model's next update.
    EXPECT_EQ(host->shows.size(), 1u);

    controller->update({a, b});
    EXPECT_EQ(host->shows, (std::vector<Request>{a, b}));
    // B is answered: only the dismissed A is left, so the window closes and
    // stays closed.
    controller->update({a});
    EXPECT_FALSE(host->visible());
    EXPECT_EQ(host->closes, 1);
    controller->update({a});
    EXPECT_EQ(host->shows.size(), 2u);
    EXPECT_EQ(controller->dismissed(), (std::vector<Request>{a}));
}

TEST_F(RequestWindowControllerTest, RequestAnsweredAndAskedAgainShowsAgain) {
    controller->update({a});
    host->userCloses();
    controller->update({a});
    EXPECT_EQ(host->shows.size(), 1u);  // dismissed while it stays pending
    controller->update({});             // answered elsewhere: forgotten
    EXPECT_TRUE(controller->dismissed().empty());
    controller->update({a});
    EXPECT_EQ(host->shows, (std::vector<Request>{a, a}));
}

TEST_F(RequestWindowControllerTest, WindowInFrontIsLeftAloneAndAHiddenOneComesBack) {
    controller->update({a, b});
    controller->update({a, b});
    EXPECT_EQ(host->shows.size(), 1u);  // not brought forward again
    // Hidden behind the controller's back (the desktop hid it): the next
    // update shows the same request again.
    host->isVisible = false;
    controller->update({a, b});
    EXPECT_EQ(host->shows, (std::vector<Request>{a, a}));
}

TEST_F(RequestWindowControllerTest, NewRequestDoesNotReplaceTheShownOne) {
    controller->update({b});
    // A pairing request sorts first, but the shown ask keeps the window while
    // it is pending.
    controller->update({a, b});
    EXPECT_EQ(host->shows, (std::vector<Request>{b}));
    EXPECT_EQ(controller->shown(), b);
    // Once the ask is answered, the pairing request follows.
    controller->update({a});
    EXPECT_EQ(host->shows, (std::vector<Request>{b, a}));
}

TEST_F(RequestWindowControllerTest, ProgrammaticCloseIsNoDismissal) {
    controller->update({a});
    controller->update({});
    EXPECT_EQ(host->closes, 1);
    EXPECT_FALSE(controller->shown());
    EXPECT_TRUE(controller->dismissed().empty());
    controller->update({a});
    EXPECT_EQ(host->shows, (std::vector<Request>{a, a}));
    // Every pending request dismissed closes the window the same way.
    host->userCloses();
    controller->update({a});
    EXPECT_EQ(host->closes, 2);
    EXPECT_EQ(controller->dismissed(), (std::vector<Request>{a}));
}

TEST_F(RequestWindowControllerTest, RequestsOfBothKindsWithTheSameTextDiffer) {
    const Request drop = Request::pontDrop("phone-a");
    controller->update({a, drop});
    host->userCloses();
    controller->update({a, drop});
    EXPECT_EQ(host->shows, (std::vector<Request>{a, drop}));
}

TEST_F(RequestWindowControllerTest, NothingIsRecordedWhenTheWindowCannotShow) {
    host->modelGone = true;
    controller->update({a});
    EXPECT_TRUE(host->shows.empty());
    EXPECT_FALSE(controller->shown());
    host->modelGone = false;
    controller->update({a});
    EXPECT_EQ(host->shows, (std::vector<Request>{a}));
}

TEST_F(RequestWindowControllerTest, UserCloseAfterTheControllerIsGoneIsHarmless) {
    controller->update({a});
    controller.reset();
    host->userCloses();
    EXPECT_FALSE(host->visible());
}

}  // namespace
}  // namespace pontil
