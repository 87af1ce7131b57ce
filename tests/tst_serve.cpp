// zelvikctl serve and monitor's export formats: the store's exposition and the payloads on their
// own, the refusals of bad arguments, then the real program against simulated sensors with the
// real engines — a Prometheus server scraping it, a mosquitto broker stopped and started again,
// a broker that refuses the password — and HTTP clients that misbehave.
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

#include "invocation.h"
#include "simprocess.h"
#include "telemetry.h"
#include "testbytes.h"

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One HTTP exchange over a fresh connection: the whole answer as sent, or empty.
QByteArray http(quint16 port, const QByteArray &request, int waitMs = 3000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(waitMs))
        return QByteArray();
    socket.write(request);
    QByteArray answer;
    while (socket.waitForReadyRead(waitMs))
        answer += socket.readAll();
    return answer + socket.readAll();
}

QByteArray get(quint16 port, const QByteArray &path)
{
    return http(port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

QByteArray body(const QByteArray &answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// A value of the exposition, or NaN when the series is not there.
double sample(const QByteArray &exposition, const QString &series)
{
    for (const QByteArray &line : exposition.split('\n')) {
        if (line.startsWith(series.toUtf8() + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return qQNaN();
}

QString gauge(const QString &port, const char *target, const char *size)
{
    return QStringLiteral("zelvik_particulate_matter_micrograms_per_cubic_meter{port=\"%1\",target=\"%2\",size=\"%3\"}")
        .arg(port, QLatin1String(target), QLatin1String(size));
}

// A program of the test: started, its output kept, ended by SIGTERM.
struct Child {
    QProcess process;
    QString err;
    ~Child() { stop(); }
    void start(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += QString::fromUtf8(process.readAllStandardError()); });
        process.start(program, args);
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(1000);
        }
    }
};

// zelvikctl serve on a free HTTP port; the port it took, read from what it says at start.
struct Serve : Child {
    quint16 port = 0;
    bool start(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        Child::start(QStringLiteral(ZELVIK_CTL), QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                                            QStringLiteral("127.0.0.1:0")} + args, env);
        static const QRegularExpression serving(QStringLiteral("serving http://127.0.0.1:(\\d+)/metrics"));
        if (!QTest::qWaitFor([&] { return serving.match(err).hasMatch() || process.state() == QProcess::NotRunning; }, 10000))
            return false;
        port = quint16(serving.match(err).captured(1).toUInt());
        return port != 0;
    }
    double value(const QString &series) { return sample(body(get(port, "/metrics")), series); }
};

// A mosquitto broker of its own on a free port, keeping its state in a temporary directory.
struct Broker : Child {
    QTemporaryDir dir;
    quint16 port = freePort();
    QString extra;
    bool start()
    {
        QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // Started by root, mosquitto becomes the user named here: the one who can read its directory.
        const passwd *me = ::getpwuid(::geteuid());
        conf.write(QStringLiteral("listener %1 127.0.0.1\nuser %4\npersistence true\npersistence_location %2/\n%3\n")
                       .arg(port).arg(dir.path(), extra.isEmpty() ? QStringLiteral("allow_anonymous true") : extra,
                                      QString::fromLocal8Bit(me ? me->pw_name : "root"))
                       .toUtf8());
        conf.close();
        err.clear();
        Child::start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        return QTest::qWaitFor([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(200);
        }, 5000);
    }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port); }
};

// mosquitto_sub with a session the broker keeps (QoS 1, clean session off), so that what is
// published while it reconnects after a broker restart is still delivered to it.
struct Subscriber : Child {
    QStringList lines() { return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    void start(const Broker &broker, const QString &topic)
    {
        Child::start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-p"), QString::number(broker.port), QStringLiteral("-q"),
                                                      QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("-i"),
                                                      QStringLiteral("zelvik-test-%1").arg(QCoreApplication::applicationPid()),
                                                      QStringLiteral("-v"), QStringLiteral("-t"), topic});
    }
};

QJsonObject payloadOf(const QString &line)
{
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), 1).toUtf8()).object();
}

} // namespace

class ServeTest : public QObject
{
    Q_OBJECT

private slots:
    // The exposition from the store: what is left out and how labels are written.
    void exposition_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("identified");
        QTest::addColumn<int>("failures");
        QTest::newRow("fresh") << qint64(0) << true << 0;
        QTest::newRow("just under three intervals") << qint64(2999) << false << 1;
        QTest::newRow("older than three intervals") << qint64(3001) << true << 2;
    }
    void exposition()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, identified);
        QFETCH(int, failures);
        const QString odd = QStringLiteral("/dev/odd\"name\\\n");
        Telemetry::Store store({QStringLiteral("/dev/ttyUSB0"), odd}, 1000);
        const qint64 now = 1700000000000;
        store.reading(0, 2, Values::Measurement{12.3f, 45.6f, 789}, now - ageMs);
        for (int i = 0; i < failures; ++i)
            store.failed(0, i ? Telemetry::Result::BadCheck : Telemetry::Result::NoAnswer);
        if (identified)
            store.setDevice(1, QStringLiteral("000f-0000"), QStringLiteral("1--1-3"));
        const QByteArray e = store.exposition(now);
        const QString port = QStringLiteral("/dev/ttyUSB0");
        const bool fresh = ageMs <= 3000;
        QCOMPARE(qIsNaN(sample(e, gauge(port, "2", "pm2.5"))), !fresh);
        if (fresh) {
            QVERIFY(e.contains(gauge(port, "2", "pm2.5").toUtf8() + " 12.3\n"));
            QVERIFY(e.contains(gauge(port, "2", "pm10").toUtf8() + " 45.6\n"));
            QVERIFY(e.contains(gauge(port, "2", "pm100").toUtf8() + " 789\n"));
        }
        QVERIFY(qIsNaN(sample(e, gauge(port, "avg", "pm2.5"))));
        QCOMPARE(sample(e, QStringLiteral("zelvik_up{port=\"/dev/ttyUSB0\"}")), failures ? 0.0 : 1.0);
        QCOMPARE(sample(e, QStringLiteral("zelvik_readings_total{port=\"/dev/ttyUSB0\",result=\"ok\"}")), 1.0);
        QCOMPARE(sample(e, QStringLiteral("zelvik_readings_total{port=\"/dev/ttyUSB0\",result=\"no_answer\"}")), failures > 0 ? 1.0 : 0.0);
        QCOMPARE(sample(e, QStringLiteral("zelvik_readings_total{port=\"/dev/ttyUSB0\",result=\"bad_check\"}")), failures > 1 ? 1.0 : 0.0);
        QCOMPARE(sample(e, QStringLiteral("zelvik_last_reading_timestamp_seconds{port=\"/dev/ttyUSB0\"}")), double(now - ageMs) / 1000);
        // The port that never read: no timestamp, its label escaped, info only once identified.
        const QString escaped = QStringLiteral("/dev/odd\\\"name\\\\\\n");
        QVERIFY(qIsNaN(sample(e, QStringLiteral("zelvik_last_reading_timestamp_seconds{port=\"%1\"}").arg(escaped))));
        QCOMPARE(sample(e, QStringLiteral("zelvik_up{port=\"%1\"}").arg(escaped)), 0.0);
        QCOMPARE(e.contains(QStringLiteral("zelvik_device_info{port=\"%1\",device_id=\"000f-0000\",firmware=\"1--1-3\"} 1\n")
                                .arg(escaped).toUtf8()), identified);
    }

    // Each format of a reading, and the Home Assistant configurations of a device.
    void formats()
    {
        const Values::Measurement m{12.3f, 10.0f, 789};
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1733568000123, Qt::UTC);
        QCOMPARE(Telemetry::influxLine(QStringLiteral("/dev/my port,1"), QStringLiteral("a=b"), 3, m, at),
                 QStringLiteral("particulate_matter,device=a\\=b,port=/dev/my\\ port\\,1,target=3 pm2_5=12.3,pm10=10,pm100=789i 1733568000123000000"));
        QCOMPARE(Telemetry::mqttPayload(m, at), QByteArray(R"({"pm10":10,"pm100":789,"pm2_5":12.3,"time":"2024-12-07T10:40:00.123Z"})"));
        QCOMPARE(Telemetry::deviceName(QString(), QStringLiteral("/dev/serial/by-id/usb-FT232R+#1")), QStringLiteral("usb-FT232R__1"));
        QCOMPARE(Telemetry::deviceName(QStringLiteral("000f-0000"), QStringLiteral("/dev/ttyUSB0")), QStringLiteral("000f-0000"));

        const QList<Telemetry::Discovery> configs = Telemetry::discovery(QStringLiteral("000f-0000"), QStringLiteral("1-2-3"), {0, 4});
        QCOMPARE(configs.size(), 6);
        QSet<QString> ids;
        for (const Telemetry::Discovery &d : configs) {
            const QJsonObject c = QJsonDocument::fromJson(d.payload).object();
            ids << c.value(QLatin1String("unique_id")).toString();
            QVERIFY(d.topic.startsWith(QLatin1String("homeassistant/sensor/zelvik_000f-0000/")));
            QVERIFY(d.topic.endsWith(QLatin1String("/config")));
            QCOMPARE(c.value(QLatin1String("unit_of_measurement")).toString(), QStringLiteral("µg/m³"));
            QCOMPARE(c.value(QLatin1String("availability_topic")).toString(), QStringLiteral("zelvik/000f-0000/status"));
            const QString key = c.value(QLatin1String("value_template")).toString().section(QLatin1Char('.'), 1).section(QLatin1Char(' '), 0, 0);
            const QString deviceClass = c.value(QLatin1String("device_class")).toString();
            QCOMPARE(deviceClass, key == QLatin1String("pm2_5") ? QStringLiteral("pm25") : key == QLatin1String("pm10") ? key : QString());
            QVERIFY(c.value(QLatin1String("state_topic")) == QStringLiteral("zelvik/000f-0000/avg")
                    || c.value(QLatin1String("state_topic")) == QStringLiteral("zelvik/000f-0000/4"));
            QCOMPARE(c.value(QLatin1String("device")).toObject().value(QLatin1String("sw_version")).toString(), QStringLiteral("1-2-3"));
        }
        QCOMPARE(ids.size(), 6);
    }

    // Arguments refused before anything is opened.
    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("why");
        auto row = [](const char *args, const char *why) { QTest::newRow(args) << words(args) << QString::fromLatin1(why); };
        row("serve --port /dev/null --mqtt http://localhost", "invalid MQTT URL");
        row("serve --port /dev/null --mqtt mqtt://", "invalid MQTT URL");
        row("serve --port /dev/null --mqtt mqtt://host:0", "invalid port in MQTT URL");
        row("serve --port /dev/null --mqtt mqtt://host:65536", "invalid MQTT URL");
        row("serve --port /dev/null --mqtt mqtt://host:x1", "invalid MQTT URL");
        row("serve --port /dev/null --mqtt mqtt://me:secret@host", "not on the command line");
        row("serve --port /dev/null --mqtt mqtt://host/topic", "invalid MQTT URL");
        row("serve --port /dev/null --mqtt-cafile ca.pem", "need --mqtt URL");
        row("serve --port /dev/null --listen 127.0.0.1", "invalid listen address");
        row("serve --port /dev/null --listen 127.0.0.1:70000", "invalid listen address");
        row("serve --port /dev/null --listen :9464", "invalid listen address");
        row("serve --port /dev/null --listen a/b:9464", "invalid listen address");
        row("serve --port /dev/null --port /dev/null", "given twice");
        row("serve --port /dev/null --port /dev/../dev/null", "given twice");
        row("serve --port tty --port /dev/tty", "given twice");
        row("serve --port /dev/null --interval 0", "invalid interval");
        row("serve --port /dev/null --units avg,avg", "given twice");
        row("serve --port /dev/null --units 5", "invalid unit");
        row("serve --port /dev/null extra", "unexpected argument");
        row("monitor --format xml", "invalid format");
        row("monitor --csv --format json", "one output format");
        row("--json monitor --format influx", "one output format");
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, why);
        const Cli::Parsed parsed = Cli::parse(args, QStringLiteral("/dev/null"));
        QCOMPARE(parsed.kind, Cli::Parsed::Usage);
        QVERIFY2(parsed.text.contains(why), qPrintable(parsed.text));
    }

    // monitor's formats against a sensor: the influx lines carry the device's identifier.
    void monitorFormats()
    {
        Simulator device;
        QVERIFY2(device.start({}), qPrintable(device.error));
        QProcess ctl;
        ctl.start(QStringLiteral(ZELVIK_CTL), QStringList{QStringLiteral("--port"), device.path}
                                                  + words("monitor --count 2 --interval 0.05 --units avg,2 --format influx"));
        QVERIFY(ctl.waitForFinished(10000));
        QCOMPARE(ctl.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(ctl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        const QRegularExpression form(QStringLiteral("^particulate_matter,device=[0-9a-f]{4}-[0-9a-f]{4},port=%1,target=(avg|2) "
                                                     "pm2_5=\\d+(\\.\\d)?,pm10=\\d+(\\.\\d)?,pm100=\\d+i \\d{19}$")
                                          .arg(QRegularExpression::escape(device.path)));
        for (const QString &line : lines)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        ctl.start(QStringLiteral(ZELVIK_CTL), QStringList{QStringLiteral("--port"), device.path} + words("monitor --count 1 --format csv"));
        QVERIFY(ctl.waitForFinished(10000));
        QVERIFY(ctl.readAllStandardOutput().startsWith("time,unit,pm2_5_ug_m3,pm10_ug_m3,pm100_ug_m3\n"));
    }

    // A real Prometheus server scrapes serve in front of two sensors and a port that is not there;
    // the values it stores are values the sensors sent, and promtool finds no fault.
    void prometheus()
    {
        Simulator a, b;
        QVERIFY2(a.start({}), qPrintable(a.error));
        QVERIFY2(b.start(words("--seed 7")), qPrintable(b.error));
        Serve serve;
        QVERIFY2(serve.start(QStringList{QStringLiteral("--interval"), QStringLiteral("0.2"), QStringLiteral("--port"), a.path,
                                         QStringLiteral("--port"), b.path, QStringLiteral("--port"), QStringLiteral("/nonexistent/tty")}),
                 qPrintable(serve.err));
        QTRY_COMPARE_WITH_TIMEOUT(serve.value(QStringLiteral("zelvik_up{port=\"%1\"}").arg(b.path)), 1.0, 10000);

        // promtool's only remark is the unit of the gauge's name, which stays as operators know it.
        QProcess promtool;
        promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
        promtool.write(body(get(serve.port, "/metrics")));
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(10000));
        const QStringList remarks = QString::fromUtf8(promtool.readAllStandardError() + promtool.readAllStandardOutput())
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(remarks, QStringList{QStringLiteral("zelvik_particulate_matter_micrograms_per_cubic_meter use base unit \"grams\" instead of \"micrograms\"")});

        QTemporaryDir dir;
        const quint16 promPort = freePort();
        QFile conf(dir.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: zelvik\n    static_configs:\n"
                                  "      - targets: ['127.0.0.1:%1']\n").arg(serve.port).toUtf8());
        conf.close();
        Child prom;
        prom.start(QStringLiteral("prometheus"), {QStringLiteral("--config.file=") + conf.fileName(),
                                                  QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort)});
        QJsonArray result;
        const QByteArray query = "/api/v1/query?query=zelvik_particulate_matter_micrograms_per_cubic_meter%7Btarget%3D%22avg%22%2Csize%3D%22pm2.5%22%7D";
        QVERIFY2(QTest::qWaitFor([&] {
                     result = QJsonDocument::fromJson(body(get(promPort, query))).object()
                                  .value(QLatin1String("data")).toObject().value(QLatin1String("result")).toArray();
                     return result.size() == 2;
                 }, 30000), qPrintable(prom.err.right(2000)));
        for (const QJsonValue &series : result) {
            const QString port = series[QLatin1String("metric")][QLatin1String("port")].toString();
            const double value = series[QLatin1String("value")][1].toString().toDouble();
            Simulator &device = port == a.path ? a : b;
            QVERIFY2(&device == &b || port == a.path, qPrintable(port));
            QSet<double> sent;
            for (const Simulator::Reply &r : device.replies()) {
                if (r.bytes.size() == 13)
                    sent << Values::pmText(Values::measurement(r.bytes).pm25).toDouble();
            }
            QVERIFY2(sent.contains(value), qPrintable(QStringLiteral("%1 %2").arg(port).arg(value)));
        }
        QCOMPARE(serve.value(QStringLiteral("zelvik_up{port=\"/nonexistent/tty\"}")), 0.0);
    }

    // Clients that misbehave: the server answers the next scrape, stays up and small.
    void badClients()
    {
        Simulator device;
        QVERIFY2(device.start({}), qPrintable(device.error));
        Serve serve;
        QVERIFY2(serve.start(QStringList{QStringLiteral("--interval"), QStringLiteral("0.2"), QStringLiteral("--port"), device.path}),
                 qPrintable(serve.err));
        struct Case {
            const char *name;
            QByteArray request;
            QByteArray status; // the status line's start; empty: closed without an answer
        };
        const Case cases[] = {
            {"garbage", "\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400"},
            {"no version", "GET /metrics\r\n\r\n", "HTTP/1.1 400"},
            {"huge URI", "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
            {"huge body", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'x'), "HTTP/1.1 413"},
            {"a write", "PUT /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.1 405"},
            {"another path", "GET /api/v1/admin HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
            {"index", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200"},
        };
        for (const Case &c : cases) {
            const QByteArray answer = http(serve.port, c.request);
            QVERIFY2(answer.startsWith(c.status), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), QString::fromLatin1(answer.left(40)))));
        }
        QVERIFY(get(serve.port, "/").contains("href=\"/metrics\""));

        // 500 connections that say nothing, and one client that sends a byte at a time.
        QList<QTcpSocket *> idle;
        for (int i = 0; i < 500; ++i) {
            idle << new QTcpSocket(this);
            idle.last()->connectToHost(QHostAddress::LocalHost, serve.port);
        }
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(idle.begin(), idle.end(), [](QTcpSocket *s) {
                                       return s->state() != QAbstractSocket::ConnectingState; }); }, 10000));
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, serve.port);
        QVERIFY(slow.waitForConnected(3000));
        slow.write("G");
        slow.flush();
        const QByteArray metrics = body(get(serve.port, "/metrics"));
        QVERIFY2(metrics.contains("zelvik_up{port="), metrics.left(200).constData());
        qDeleteAll(idle);
        QCOMPARE(serve.process.state(), QProcess::Running);
        QFile status(QStringLiteral("/proc/%1/status").arg(serve.process.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const qint64 rssKb = text.mid(text.indexOf("VmRSS:") + 6).trimmed().split(' ').first().toLongLong();
        QVERIFY2(rssKb > 0 && rssKb < 64 * 1024, qPrintable(QString::number(rssKb)));
    }

    // Through a real broker: discovery, availability and readings; the broker stopped and started
    // again while readings go on; the sensor killed and brought back.
    void mqtt()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.err));
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyZ"));
        Simulator device;
        QVERIFY2(device.start({QStringLiteral("--link"), link}), qPrintable(device.error));
        Subscriber sub;
        sub.start(broker, QStringLiteral("zelvik/#"));
        QVERIFY(QTest::qWaitFor([&] { return broker.err.contains(QLatin1String("as zelvik-test-")); }, 5000));
        Serve serve;
        QVERIFY2(serve.start({QStringLiteral("--interval"), QStringLiteral("0.2"), QStringLiteral("--units"), QStringLiteral("avg"),
                              QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--port"), link}),
                 qPrintable(serve.err));
        QStringList seen;
        auto count = [&](const QString &prefix) {
            seen += sub.lines();
            return int(std::count_if(seen.begin(), seen.end(), [&](const QString &l) { return l.startsWith(prefix); }));
        };
        const QString okSeries = QStringLiteral("zelvik_readings_total{port=\"%1\",result=\"ok\"}").arg(link);
        QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("zelvik/1234-abcd/avg ")) >= 3; }, 10000), qPrintable(serve.err));
        QVERIFY(seen.contains(QStringLiteral("zelvik/1234-abcd/status online")));
        const QJsonObject first = payloadOf(seen.filter(QStringLiteral("/avg ")).first());
        QVERIFY(first.value(QLatin1String("pm2_5")).isDouble() && first.value(QLatin1String("pm100")).isDouble());
        QVERIFY(first.value(QLatin1String("time")).toString().contains(QLatin1Char('T')));

        // Retained discovery: three sensors for the one target, for a subscriber that comes later.
        QProcess retained;
        retained.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-p"), QString::number(broker.port), QStringLiteral("-t"),
                                                         QStringLiteral("homeassistant/#"), QStringLiteral("-v"), QStringLiteral("-C"),
                                                         QStringLiteral("3"), QStringLiteral("-W"), QStringLiteral("5")});
        QVERIFY(retained.waitForFinished(8000));
        const QString configs = QString::fromUtf8(retained.readAllStandardOutput());
        for (const char *key : {"avg_pm2_5", "avg_pm10", "avg_pm100"})
            QVERIFY2(configs.contains(QStringLiteral("homeassistant/sensor/zelvik_1234-abcd/%1/config {").arg(QLatin1String(key))), qPrintable(configs));

        // Home Assistant coming online asks for the configurations again (not their retained copies).
        const int clients = broker.err.count(QLatin1String("New client connected"));
        QProcess fresh;
        fresh.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-p"), QString::number(broker.port), QStringLiteral("-t"),
                                                      QStringLiteral("homeassistant/sensor/#"), QStringLiteral("-R"), QStringLiteral("-C"),
                                                      QStringLiteral("3"), QStringLiteral("-W"), QStringLiteral("5")});
        QVERIFY(QTest::qWaitFor([&] { return broker.err.count(QLatin1String("New client connected")) > clients; }, 5000));
        QTest::qWait(100); // connected is not yet subscribed
        QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_pub"), {QStringLiteral("-p"), QString::number(broker.port), QStringLiteral("-t"),
                                                                      QStringLiteral("homeassistant/status"), QStringLiteral("-m"), QStringLiteral("online")}), 0);
        QVERIFY(fresh.waitForFinished(8000));
        QCOMPARE(fresh.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(fresh.readAllStandardOutput()).count(QStringLiteral("\"unit_of_measurement\":\"µg/m³\"")), 3);

        // The broker goes away for a dozen readings and comes back.
        broker.stop();
        const double okAtStop = serve.value(okSeries);
        QVERIFY(QTest::qWaitFor([&] { return serve.value(okSeries) >= okAtStop + 12; }, 15000));
        QVERIFY2(broker.start(), qPrintable(broker.err));

        // The sensor killed: offline, not up; no more readings, so every one taken can be counted.
        // QoS 1 delivers at least once: a reading whose acknowledgement was on its way when the
        // broker stopped (from the broker to serve, or from this subscriber to the broker, which
        // keeps the subscriber's session) is sent again after the restart as an identical copy
        // (same time). Every reading counted arrives; copies are dropped as a consumer would.
        auto readings = [&] {
            count(QString());
            QStringList distinct = seen.filter(QRegularExpression(QStringLiteral("^zelvik/1234-abcd/avg ")));
            distinct.removeDuplicates();
            return distinct;
        };
        device.stop();
        QVERIFY(QTest::qWaitFor([&] { return serve.value(QStringLiteral("zelvik_up{port=\"%1\"}").arg(link)) == 0.0; }, 10000));
        const double ok = serve.value(okSeries);
        QVERIFY2(QTest::qWaitFor([&] { return readings().size() >= ok; }, 40000),
                 qPrintable(QStringLiteral("%1 of %2 readings arrived; %3").arg(readings().size()).arg(ok).arg(serve.err)));
        QVERIFY(QTest::qWaitFor([&] { count(QString()); return seen.last() == QStringLiteral("zelvik/1234-abcd/status offline"); }, 10000));
        const QStringList taken = readings();
        const int copies = seen.filter(QRegularExpression(QStringLiteral("^zelvik/1234-abcd/avg "))).size() - taken.size();
        if (copies > 0)
            qInfo("%d reading(s) resent after the broker's restart", copies);
        QCOMPARE(double(taken.size()), ok);
        for (int i = 1; i < taken.size(); ++i) {
            QVERIFY2(payloadOf(taken.at(i - 1)).value(QLatin1String("time")).toString()
                         < payloadOf(taken.at(i)).value(QLatin1String("time")).toString(),
                     qPrintable(taken.at(i)));
        }

        // Back on the same path: picked up again.
        Simulator again;
        QVERIFY2(again.start({QStringLiteral("--link"), link}), qPrintable(again.error));
        QVERIFY(QTest::qWaitFor([&] { return readings().size() > ok; }, 15000));
        QCOMPARE(serve.value(QStringLiteral("zelvik_up{port=\"%1\"}").arg(link)), 1.0);
        QVERIFY(seen.last().startsWith(QLatin1String("zelvik/1234-abcd/")));
        QCOMPARE(seen.filter(QStringLiteral("status online")).isEmpty(), false);
    }

    // A broker that is not there yet when serve starts: it is tried again until it is.
    void brokerLate()
    {
        Simulator device;
        QVERIFY2(device.start({}), qPrintable(device.error));
        Broker broker;
        Serve serve;
        QVERIFY2(serve.start({QStringLiteral("--units"), QStringLiteral("avg"), QStringLiteral("--interval"), QStringLiteral("0.2"),
                              QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--port"), device.path}),
                 qPrintable(serve.err));
        QVERIFY2(serve.err.contains(QLatin1String("cannot be reached now")), qPrintable(serve.err));
        QVERIFY2(broker.start(), qPrintable(broker.err));
        QProcess status;
        status.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-p"), QString::number(broker.port), QStringLiteral("-t"),
                                                       QStringLiteral("zelvik/+/status"), QStringLiteral("-C"), QStringLiteral("1"),
                                                       QStringLiteral("-W"), QStringLiteral("15")});
        QVERIFY(status.waitForFinished(20000));
        QCOMPARE(status.readAllStandardOutput().trimmed(), QByteArray("online"));
    }

    // A broker that asks for a password: refused at start with its own status, accepted with the
    // right one from a file or the environment.
    void brokerCredentials_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<int>("status"); // -1: serving
        QTest::newRow("wrong password") << "zelvik" << "wrong" << false << 5;
        QTest::newRow("no user") << "" << "" << false << 5;
        QTest::newRow("right, environment") << "zelvik" << "s3cret pass" << false << -1;
        QTest::newRow("right, file") << "zelvik" << "s3cret pass" << true << -1;
    }
    void brokerCredentials()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, fromFile);
        QFETCH(int, status);
        Broker broker;
        const QString passwords = broker.dir.filePath(QStringLiteral("passwords"));
        QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), QStringLiteral("-c"), passwords,
                                                                         QStringLiteral("zelvik"), QStringLiteral("s3cret pass")}), 0);
        broker.extra = QStringLiteral("allow_anonymous false\npassword_file %1").arg(passwords);
        QVERIFY2(broker.start(), qPrintable(broker.err));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QStringList args{QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--port"), QStringLiteral("/nonexistent/tty")};
        if (fromFile) {
            QFile file(broker.dir.filePath(QStringLiteral("credentials")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((user + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
            args << QStringLiteral("--mqtt-credentials") << file.fileName();
        } else {
            env.insert(QStringLiteral("ZELVIK_MQTT_USER"), user);
            env.insert(QStringLiteral("ZELVIK_MQTT_PASSWORD"), password);
        }
        Serve serve;
        const bool serving = serve.start(args, env);
        QCOMPARE(serving, status < 0);
        if (!serving) {
            QVERIFY(serve.process.state() == QProcess::NotRunning || serve.process.waitForFinished(5000));
            QCOMPARE(serve.process.exitCode(), status);
            QVERIFY2(serve.err.contains(QStringLiteral("the MQTT broker 127.0.0.1:%1 refused the connection").arg(broker.port)), qPrintable(serve.err));
        }
    }
};

QTEST_GUILESS_MAIN(ServeTest)
#include "tst_serve.moc"
