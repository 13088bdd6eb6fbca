// A simple line chart drawn with the writer's own operations.
#include "reports/pdf/Razev.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vdz::reports {
namespace {

double roundTo(double v, int decimals) {
  const double p = std::pow(10.0, decimals);
  return std::round(v * p) / p;
}

} // namespace

double RAZEV::GDRAW(const GDRAWOPTIONS &o, const std::vector<double> &values,
                    const std::vector<std::string> &labels) {
  const double x0 = GETX(), y0 = GETY();
  const double W = o.width, H = o.height, D = o.divisor;
  const double u = D != 0 ? std::trunc(W / D) : 0;
  const double wi = W - 2 * u, hi = H - 2 * u;
  // Without labels the points share one column instead of dividing by zero.
  const double step = labels.empty() ? 0 : std::trunc(wi / static_cast<double>(labels.size()));
  const double yb = y0 + u + hi;
  const size_t first = o.first > 0 ? static_cast<size_t>(o.first) : 1;

  double top = 0;
  for (size_t i = first; i <= values.size(); ++i)
    top = std::max(top, roundTo(values[i - 1], o.decimals));
  const double f = top > 0 ? (hi - u) / top : 0;
  const double legend = D != 0 ? x0 + 4 * W / D : x0;

  SETFONT("Helvetica", "", u);
  if (o.frame)
    RECT(x0, y0, W, H, "");
  SETDRAWCOLOR(0, 0, 255);
  LINE(legend, y0 + u, legend + 2 * u, y0 + u);
  SETDRAWCOLOR(0, -1, -1);
  SETXY(legend + 3 * u, y0 + u / 2);
  CELL(W / 4, u, o.title, 0, 0, "", 0);

  LINE(x0 + u, yb, x0 + u + wi, yb);
  LINE(x0 + u, y0 + u, x0 + u, yb);

  double xp = x0 + u;
  for (size_t i = first; i <= values.size(); ++i) {
    SETDRAWCOLOR(0, -1, -1);
    LINE(xp, yb, xp, yb + hi / 20);
    SETXY(xp, yb);
    const size_t label = i - first;
    CELL(5 * u, u, label < labels.size() ? labels[label] : std::string(), 0, 0, "", 0);
    const double v = roundTo(values[i - 1], o.decimals);
    SETXY(xp, yb - v * f);
    std::string text;
    if (v != 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", std::clamp(o.decimals, 0, 20), v);
      text = buf;
    }
    CELL(5 * u, u, text, 0, 0, "", 0);
    if (i < values.size()) {
      const double next = roundTo(values[i], o.decimals);
      SETDRAWCOLOR(0, 0, 255);
      LINE(xp, yb - v * f, xp + step, yb - next * f);
    }
    xp += step;
  }
  return y0 + H;
}

} // namespace vdz::reports
