#include "Pontil/ui/qml/IconFiles.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

#include "Pontil/ui/PontilMark.h"
#include "Pontil/ui/qml/MarkImages.h"
#include "Pontil/ui/qml/StatusIcon.h"

namespace pontil {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string pathData(const VectorPath& path) {
    std::string d;
    auto point = [&d](const Point& p) { d.append(number(p.x)).append(" ").append(number(p.y)); };
    for (const auto& e : path.elements()) {
        switch (e.kind) {
            case VectorPath::Kind::move:
                d.push_back('M');
                point(e.points[0]);
                break;
            case VectorPath::Kind::line:
                d.push_back('L');
                point(e.points[0]);
                break;
            case VectorPath::Kind::cubic:
                d.push_back('C');
                point(e.points[0]);
                d.push_back(' ');
                point(e.points[1]);
                d.push_back(' ');
                point(e.points[2]);
                break;
            case VectorPath::Kind::close:
                d.push_back('Z');
                break;
        }
    }
    return d;
}

std::string colour(const Rgba& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(c.hex()));
    return text;
}

// A gradient laid over `frame` as the painter lays it (its end points are
// fractions of the frame).
std::string gradient(const std::string& id, const LinearGradient& g, const Rect& frame) {
    const Point a = g.startIn(frame), b = g.endIn(frame);
    std::string text = "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
                       number(a.x) + "\" y1=\"" + number(a.y) + "\" x2=\"" + number(b.x) +
                       "\" y2=\"" + number(b.y) + "\">";
    for (const auto& stop : g.stops)
        text += "<stop offset=\"" + number(stop.location) + "\" stop-color=\"" +
                colour(stop.color) + "\" stop-opacity=\"" + number(stop.color.opacity) + "\"/>";
    return text + "</linearGradient>";
}

std::string document(int size, const std::string& body) {
    const std::string side = std::to_string(size);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + side + "\" height=\"" + side +
           "\" viewBox=\"0 0 " + side + " " + side + "\">" + body + "</svg>\n";
}

bool write(const std::filesystem::path& file, const QByteArray& data) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    QFile out(QString::fromStdString(file.string()));
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(data) == data.size();
}

}  // namespace

QByteArray IconFiles::glyphSvg(int size) {
    const Rect square{0, 0, double(size), double(size)};
    const Rect frame = AppGlyph::markFrame(size);
    const std::string body =
        "<defs>" + gradient("tile", PontilMark::tile(), square) +
        gradient("mark", PontilMark::gradient(), frame) + "</defs><path fill=\"url(#tile)\" d=\"" +
        pathData(VectorPath::continuousRoundedRect(square, AppGlyph::cornerRadius(size))) +
        "\"/><path fill=\"url(#mark)\" d=\"" + pathData(PontilMark::path(frame)) + "\"/>";
    return QByteArray::fromStdString(document(size, body));
}

QByteArray IconFiles::statusSvg(int size) {
    const Rect square{0, 0, double(size), double(size)};
    const std::string body =
        "<path fill=\"" + colour(Rgba::fromHex(StatusIcon::kTile)) + "\" d=\"" +
        pathData(VectorPath::continuousRoundedRect(square, AppGlyph::cornerRadius(size))) +
        "\"/><path fill=\"#FFFFFF\" d=\"" + pathData(PontilMark::path(AppGlyph::markFrame(size))) +
        "\"/>";
    return QByteArray::fromStdString(document(size, body));
}

bool IconFiles::writeTheme(const std::filesystem::path& root) {
    const auto theme = root / "hicolor";
    bool ok = true;
    auto save = [](const QImage& image, const std::filesystem::path& file) {
        return image.save(QString::fromStdString(file.string()), "PNG");
    };
    for (int size : kSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const auto apps = theme / folder / "apps";
        std::error_code error;
        std::filesystem::create_directories(apps, error);
        ok &= save(MarkImages::glyphImage(size), apps / (std::string(kAppIconName) + ".png"));
        ok &= save(StatusIcon::image(size), apps / (std::string(StatusIcon::kIconName) + ".png"));
    }
    const auto scalable = theme / "scalable/apps";
    ok &= write(scalable / (std::string(kAppIconName) + ".svg"), glyphSvg());
    ok &= write(scalable / (std::string(StatusIcon::kIconName) + ".svg"), statusSvg());
    return ok;
}

}  // namespace pontil
