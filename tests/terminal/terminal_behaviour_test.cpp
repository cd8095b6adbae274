// The window's handlers driven through real key and mouse events, with the
// query going to a real HTTP server on loopback.
#include "terminal/FPrincipal.h"
#include "terminal/close_button.h"
#include "terminal/form_timer.h"
#include "terminal/picture_box.h"
#include "terminal/query_module.h"
#include "terminal/text_label.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_window.h"
#include "tests/terminal/terminal_test_main.h"

#include <QClipboard>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <stdexcept>

using prelume::test::HttpTestServer;
using prelume::test::Page;

namespace {

const QString kIdle = QStringLiteral("Informe um produto...");
const QString kEmptyFields = QStringLiteral("Preencha todos os campos!");

std::string ProductPage(const std::string& preco1) {
    return "<html>\r\n<body>\r\n<b>Codigo de barras:</b> 7891000100103<br>\r\n"
           "<b>Descricao:</b> CAFE TORRADO 500G<br>\r\n<b>Label1:</b> Varejo<br>\r\n"
           "<b>Preco1:</b> " +
           preco1 +
           "<br>\r\n<b>Label2:</b> Atacado<br>\r\n<b>Preco2:</b> 17,50<br>\r\n"
           "</body>\r\n</html>\r\n";
}

const QString kProductText = QStringLiteral("CAFE TORRADO 500G\r\n\r\nVarejo: R$ 18,90\r\nAtacado: R$ 17,50");

// Records the display's text each time it is painted.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(prelume::TextLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint) painted << label_->text();
        return false;
    }

private:
    prelume::TextLabel* label_;
};

// Throws from its event handler, as a handler whose failure escapes would.
class ThrowingReceiver : public QObject {
protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("falha no manipulador");
        return QObject::event(event);
    }
};

// Throws from an event filter when a key is pressed in the watched widget,
// the way the code field's Enter handler would if the query let a failure out.
class ThrowingKeyFilter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) throw std::runtime_error("falha no manipulador");
        return false;
    }
};

void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

class TerminalBehaviourTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<THome> home_;

    void PressEnterInCode() {
        home_->edtCodigo->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(home_->edtCodigo, Qt::Key_Return);
    }

private slots:
    void init() {
        server_ = std::make_unique<HttpTestServer>(
            [](const prelume::test::ReceivedRequest&) { return Page(ProductPage("18,90")); });
        home_ = std::make_unique<THome>();
        home_->querySettings.timeout = std::chrono::milliseconds(2000);
        home_->querySettings.decimalSeparator = std::string(1, ',');
        home_->edtPorta->setText(QString::fromStdString(server_->PortText()));
        home_->show();
        QVERIFY(QTest::qWaitForWindowActive(home_.get()));
    }
    void cleanup() {
        home_.reset();
        server_.reset();
    }

    void startsIdleWithTheTimerRunningAndFocusInTheAddressField() {
        QCOMPARE(home_->lblVisor->text(), kIdle);
        QVERIFY(home_->Time->Enabled());
        QCOMPARE(home_->Time->Interval(), 4000);
        QCOMPARE(QApplication::focusWidget(), home_->edtIP);
        QCOMPARE(home_->edtIP->selectedText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(home_->edtCodigo->text(), QString());
    }

    void firstTickWritesThePromptAndStopsTheTimer() {
        home_->Time->SetInterval(20);
        QTRY_VERIFY(!home_->Time->Enabled());
        QCOMPARE(home_->lblVisor->text(), kIdle);
    }

    void tabCyclesThroughTheFieldsSelectingTheirText() {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), home_->edtPorta);
        QCOMPARE(home_->edtPorta->selectedText(), home_->edtPorta->text());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), home_->edtCodigo);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), home_->edtIP);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), home_->edtCodigo);
    }

    void typingBeforeChoosingAFieldGoesToTheAddress() {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10.0.0.5"));
        QCOMPARE(home_->edtIP->text(), QStringLiteral("10.0.0.5"));
    }

    void enterQueriesOnlyInTheCodeField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("queries");
        QTest::newRow("address, Return") << "edtIP" << int(Qt::Key_Return) << false;
        QTest::newRow("port, Return") << "edtPorta" << int(Qt::Key_Return) << false;
        QTest::newRow("port, keypad Enter") << "edtPorta" << int(Qt::Key_Enter) << false;
        QTest::newRow("code, Return") << "edtCodigo" << int(Qt::Key_Return) << true;
        QTest::newRow("code, keypad Enter") << "edtCodigo" << int(Qt::Key_Enter) << true;
    }
    void enterQueriesOnlyInTheCodeField() {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(bool, queries);
        home_->edtCodigo->setText(QStringLiteral("7891000100103"));
        home_->Time->SetEnabled(false);
        auto* edit = home_->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(edit, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(server_->Requests().size(), std::size_t(queries ? 1 : 0));
        QCOMPARE(home_->lblVisor->text(), queries ? kProductText : kIdle);
        QCOMPARE(home_->Time->Enabled(), queries);
        if (queries) QCOMPARE(server_->Requests().at(0).target, std::string("/barcode?param=7891000100103"));
    }

    // The fields take texts of any length: a pasted code of 41,000
    // characters reaches the server whole.
    void pastedTextsAreNotCut() {
        const QString code(41000, QLatin1Char('7'));
        QApplication::clipboard()->setText(code);
        for (QLineEdit* field : {home_->edtIP, home_->edtPorta, home_->edtCodigo}) {
            field->setFocus(Qt::MouseFocusReason);
            field->selectAll();
            QTest::keySequence(field, QKeySequence::Paste);
            QCOMPARE(field->text().size(), code.size());
        }
        home_->edtIP->setText(QStringLiteral("127.0.0.1"));
        home_->edtPorta->setText(QString::fromStdString(server_->PortText()));
        PressEnterInCode();
        QCOMPARE(server_->Requests().size(), std::size_t(1));
        QCOMPARE(server_->Requests().at(0).target, "/barcode?param=" + code.toStdString());
    }

    void otherCharactersOnlyEditTheCode() {
        home_->Time->SetEnabled(false);
        home_->edtCodigo->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(home_->edtCodigo, QStringLiteral("789"));
        QCOMPARE(home_->edtCodigo->text(), QStringLiteral("789"));
        QVERIFY(!home_->Time->Enabled());
        QCOMPARE(server_->ConnectionCount(), std::size_t(0));
        QCOMPARE(home_->lblVisor->text(), kIdle);
    }

    void emptyFieldShowsTheMessageWithoutARequest_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("address") << "edtIP";
        QTest::newRow("port") << "edtPorta";
        QTest::newRow("code") << "edtCodigo";
    }
    void emptyFieldShowsTheMessageWithoutARequest() {
        QFETCH(QString, field);
        home_->edtCodigo->setText(QStringLiteral("7891000100103"));
        home_->findChild<QLineEdit*>(field)->clear();
        PressEnterInCode();
        QCOMPARE(home_->lblVisor->text(), kEmptyFields);
        QCOMPARE(server_->ConnectionCount(), std::size_t(0));
        // The message stays its full 4000 ms like any answer.
        QVERIFY(home_->Time->Enabled());
        QVERIFY(home_->Time->RemainingTime() > 3500);
    }

    void progressTextIsPaintedBeforeTheAnswer() {
        PaintRecorder recorder(home_->lblVisor);
        home_->edtCodigo->setText(QStringLiteral("7891000100103"));
        PressEnterInCode();
        QCOMPARE(recorder.painted.value(0), QStringLiteral("Consultando..."));
        QCOMPARE(home_->lblVisor->text(), kProductText);
        QCOMPARE(home_->edtCodigo->text(), QStringLiteral("7891000100103"));  // the code stays
    }

    void priceThatIsNoNumberIsNotFound() {
        server_->SetHandler([](const prelume::test::ReceivedRequest&) { return Page(ProductPage("0,00")); });
        home_->edtCodigo->setText(QStringLiteral("123"));
        PressEnterInCode();
        QCOMPARE(home_->lblVisor->text(), QStringLiteral("O produto 123 n\u00e3o foi encontrado!"));
    }

    void unreachableServerShowsTheError() {
        server_->Stop();
        home_->edtCodigo->setText(QStringLiteral("123"));
        PressEnterInCode();
        QCOMPARE(home_->lblVisor->text(), QStringLiteral("Erro ao consultar!"));
        QVERIFY(home_->Time->Enabled());
    }

    void answerReturnsToThePromptWhenTheTimerTicks() {
        home_->edtCodigo->setText(QStringLiteral("7891000100103"));
        PressEnterInCode();
        QCOMPARE(home_->lblVisor->text(), kProductText);
        QVERIFY(home_->Time->Enabled());
        QVERIFY(home_->Time->RemainingTime() > 3500);
        home_->Time->SetInterval(20);  // bring the tick forward
        QTRY_COMPARE(home_->lblVisor->text(), kIdle);
        QVERIFY(!home_->Time->Enabled());
    }

    void repeatedEnterRestartsTheFullInterval() {
        home_->edtCodigo->setText(QStringLiteral("7891000100103"));
        PressEnterInCode();
        QTest::qWait(600);
        QVERIFY(home_->Time->RemainingTime() < 3500);
        PressEnterInCode();
        QCOMPARE(server_->Requests().size(), std::size_t(2));
        QVERIFY(home_->Time->RemainingTime() > 3500);
    }

    void startingARunningTimerDoesNotRestartIt() {
        QTest::qWait(600);
        const int before = home_->Time->RemainingTime();
        QVERIFY(before < 3500);
        home_->Time->SetEnabled(true);
        QVERIFY(home_->Time->RemainingTime() <= before);
    }

    void leftClickOnTheCloseButtonEndsTheEventLoop() {
        QTimer::singleShot(0, home_.get(), [this] {
            QTest::mouseClick(home_->SpeedButton1, Qt::RightButton);
            QTest::mouseClick(home_->SpeedButton1, Qt::MiddleButton);
            QCOMPARE(home_->isVisible(), true);
            QTest::mouseClick(home_->SpeedButton1, Qt::LeftButton);
        });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void closeButtonNeverTakesTheFocus() {
        QCOMPARE(home_->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(home_->SpeedButton1, Qt::RightButton);
        QCOMPARE(QApplication::focusWidget(), home_->edtIP);
    }

    void dragOnThePicturesMovesTheWindow_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("button");
        QTest::newRow("background, left") << "Image1" << QPoint(20, 300) << int(Qt::LeftButton);
        QTest::newRow("background, right") << "Image1" << QPoint(360, 200) << int(Qt::RightButton);
        QTest::newRow("logo, left") << "Image2" << QPoint(30, 15) << int(Qt::LeftButton);
    }
    void dragOnThePicturesMovesTheWindow() {
        QFETCH(QString, picture);
        QFETCH(QPoint, at);
        QFETCH(int, button);
        QWidget* target = picture == "Image1" ? static_cast<QWidget*>(home_->Image1) : home_->Image2;
        const QPoint start = home_->pos();
        const auto b = Qt::MouseButton(button);
        SendMouse(target, QEvent::MouseButtonPress, at, b, b);
        SendMouse(target, QEvent::MouseMove, at + QPoint(40, 25), Qt::NoButton, b);
        SendMouse(target, QEvent::MouseButtonRelease, at + QPoint(40, 25), b, Qt::NoButton);
        QCOMPARE(home_->pos(), start + QPoint(40, 25));
    }

    void pressesElsewhereDoNotMoveTheWindow() {
        const QPoint start = home_->pos();
        const QList<QWidget*> targets{home_->findChild<QWidget*>("lblVisor"), home_->findChild<QWidget*>("Label1"),
                                      home_->findChild<QWidget*>("Shape2"), home_->edtPorta};
        for (QWidget* target : targets) {
            const QPoint at(5, 5);
            QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseMove(target, at + QPoint(30, 30));
            QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 30));
            QCOMPARE(home_->pos(), start);
        }
    }

    // The query's module is loaded when a query runs; one that cannot be
    // loaded, or lacks the entry point, shows the error text of a failed
    // query without a request. The module of the build answers.
    void queryModuleThatCannotBeLoadedShowsTheError_data() {
        QTest::addColumn<QString>("module");
        QTest::newRow("no such file") << QStringLiteral("libprelume-lookup-missing.so");
        QTest::newRow("no entry point") << QStringLiteral("libz.so.1");
    }
    void queryModuleThatCannotBeLoadedShowsTheError() {
        QFETCH(QString, module);
        prelume::test::RecordingWindow window("127.0.0.1", server_->PortText(), "7891000100103");
        prelume::QueryModule failing(module.toStdString());
        failing.Run(window, home_->querySettings);
        QCOMPARE(window.display, std::string(prelume::kErrorText));
        QCOMPARE(server_->ConnectionCount(), std::size_t(0));
        prelume::QueryModule loading(prelume::kQueryModuleName);
        loading.Run(window, home_->querySettings);
        QCOMPARE(QString::fromStdString(window.display), kProductText);
    }

    // A failure escaping a handler is shown in the "Prelume" error box and
    // the program goes on with the next event.
    void escapingFailureShowsTheErrorBoxAndGoesOn_data() {
        QTest::addColumn<bool>("fromKeyPress");
        QTest::newRow("posted event") << false;
        QTest::newRow("key press in the code field") << true;
    }
    void escapingFailureShowsTheErrorBoxAndGoesOn() {
        QFETCH(bool, fromKeyPress);
        ThrowingReceiver receiver;
        ThrowingKeyFilter filter;
        QString title, text;
        bool boxSeen = false, nextEventHandled = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxSeen = true;
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        poll.start(10);
        if (fromKeyPress) {
            home_->edtCodigo->setFocus(Qt::MouseFocusReason);
            home_->edtCodigo->installEventFilter(&filter);
            QTimer::singleShot(0, [&] { QTest::keyClick(home_->edtCodigo, Qt::Key_7); });
        } else {
            QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        }
        QTimer::singleShot(0, [&] { nextEventHandled = true; });
        QTRY_VERIFY(boxSeen);
        QTRY_VERIFY(nextEventHandled);
        home_->edtCodigo->removeEventFilter(&filter);
        QCOMPARE(title, QStringLiteral("Prelume"));
        QCOMPARE(text, QStringLiteral("falha no manipulador"));
        QVERIFY(home_->isVisible());
        QCOMPARE(home_->lblVisor->text(), kIdle);
        // The window still takes input.
        QTest::keyClicks(home_->edtCodigo, QStringLiteral("42"));
        QVERIFY(home_->edtCodigo->text().endsWith(QStringLiteral("42")));
    }
};

PRELUME_TERMINAL_TEST_MAIN(TerminalBehaviourTest)
#include "terminal_behaviour_test.moc"
