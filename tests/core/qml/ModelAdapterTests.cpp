// The model as QML binds to it, offscreen with the software scene graph.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include "Pontil/core/qml/ModelAdapter.h"
#include "Pontil/platform/fake/FakeMimeTypes.h"
#include "Pontil/share/Bytes.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace {

// Counts how often a binding asked it, so a test sees re-evaluations that
// leave the bound value as it was.
class Tally : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE int next() { return ++count; }
    int count = 0;
};

class PublishedStateQml : public testing::Test {
  protected:
    void SetUp() override {
        app.make();
        adapter = std::make_unique<ModelAdapter>(
            app.model,
            std::make_shared<FakeMimeTypes>(std::map<std::string, std::vector<std::string>>{
                {"pdf", {"application/pdf", "application/octet-stream"}}}));
        engine.rootContext()->setContextProperty("model", adapter.get());
        engine.rootContext()->setContextProperty("tally", &tally);
    }
    void TearDown() override {
        item.reset();
        adapter.reset();
    }
    QObject* load(const QByteArray& body) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n" + body, QUrl("inline.qml"));
        item.reset(component.create());
        EXPECT_TRUE(item) << component.errorString().toStdString();
        return item.get();
    }
    void connect(const std::string& id, const std::string& name) {
        fakes.push_back(
            std::make_unique<test::FakeDevice>(test::FakeDeviceSetup{.id = id, .name = name}));
        app.model->components().connected->insert(fakes.back()->device);
    }

    test::AppHarness app;
    QQmlEngine engine;
    Tally tally;
    std::unique_ptr<ModelAdapter> adapter;
    std::unique_ptr<QObject> item;
    std::vector<std::unique_ptr<test::FakeDevice>> fakes;
};

TEST_F(PublishedStateQml, BoundTextFollowsPublishAndReevaluatesOnAnEqualAssignment) {
    auto* text = load("Text { text: model.deviceCount + ' ' + tally.next() }");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), "0 1");

    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel");
    app.model->publish();
    auto afterPublish = text->property("text").toString();
    EXPECT_TRUE(afterPublish.startsWith("1 ")) << afterPublish.toStdString();

    // Nothing changed, yet the binding is asked again.
    int before = tally.count;
    app.model->publish();
    EXPECT_GT(tally.count, before);
    EXPECT_TRUE(text->property("text").toString().startsWith("1 "));
}

TEST_F(PublishedStateQml, EveryAssignmentIsAChangeNoticeAndWritesGoToTheModel) {
    QSignalSpy notices(adapter.get(), &ModelAdapter::changed);
    app.model->phoneNearby = false;
    app.model->phoneNearby = false;
    EXPECT_EQ(notices.count(), 2);

    auto* root = load("Item { Component.onCompleted: model.switcherStyle = 'row' }");
    ASSERT_TRUE(root);
    EXPECT_EQ(*app.model->switcherStyle, PhoneSwitcherStyle::dropdown);
    EXPECT_EQ(app.defaults->string("switcherStyle"), "row");
}

TEST_F(PublishedStateQml, RecentEntriesReachQmlWithIconSubtitleAndTime) {
    auto* list = load(
        "Column { property var rows: model.recent\n"
        "  Repeater { model: rows; Text { text: modelData.title + '|' + modelData.subtitle + '|'"
        " + modelData.icon + '|' + modelData.time.getTime() } } }");
    ASSERT_TRUE(list);
    Activity moving;
    moving.kind = Activity::Kind::receiving;
    moving.title = "Report.PDF";
    moving.detail = "From Pixel";
    moving.date =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    moving.progress = TransferProgress::Snapshot{1000, 3000, std::nullopt, std::nullopt};
    Activity failed;
    failed.kind = Activity::Kind::failed;
    failed.title = "Clipboard is empty";
    failed.detail = "Copy some text first";
    auto& share = *app.model->components().share;
    share.onActivity(moving);
    share.onActivity(failed);
    app.queue->runPending();

    auto rows = list->property("rows").toList();
    ASSERT_EQ(rows.size(), 2);
    auto newest = rows[0].toMap(), older = rows[1].toMap();
    EXPECT_EQ(newest["title"].toString(), "Clipboard is empty");
    EXPECT_EQ(newest["subtitle"].toString(), "Copy some text first");
    EXPECT_EQ(newest["icon"].toString(), "triangle-alert");
    EXPECT_EQ(older["subtitle"].toString().toStdString(), Bytes::progress(*moving.progress));
    EXPECT_EQ(older["icon"].toString(), "file-text");
    EXPECT_EQ(older["time"].toDateTime().toMSecsSinceEpoch(), 1'700'000'000'123);

    // The settled entry goes; the moving one stays.
    QMetaObject::invokeMethod(adapter.get(), "clearRecent");
    EXPECT_EQ(list->property("rows").toList().size(), 1);
}

}  // namespace
}  // namespace pontil

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "ModelAdapterTests.moc"
