#include "support/progress_recorder.h"

#include <unistd.h>

namespace vdz {
namespace {

class RecordingProgWin : public PROGWIN {
public:
  explicit RecordingProgWin(std::shared_ptr<ProgressRecord> record) : record_(std::move(record)) {}
  ~RecordingProgWin() override { record_->destroyed = true; }

  void Show() override { record_->shown = true; }
  void SetCaption(std::string_view caption) override {
    record_->captions.emplace_back(caption);
  }
  void SetMessage(std::string_view text) override { record_->messages.emplace_back(text); }

protected:
  void BarChanged(BarChange what) override {
    switch (what) {
    case BarChange::UnitSize:
      record_->unitSizes.push_back(UnitSize());
      break;
    case BarChange::Range:
      record_->ranges.push_back({Minimum(), Maximum()});
      break;
    case BarChange::Position:
      record_->positions.push_back(Position());
      break;
    }
    record_->minimum = Minimum();
    record_->maximum = Maximum();
    record_->position = Position();
  }

private:
  std::shared_ptr<ProgressRecord> record_;
};

} // namespace

std::unique_ptr<PROGWIN> ProgressRecorder::make() {
  auto record = std::make_shared<ProgressRecord>();
  records_.push_back(record);
  return std::make_unique<RecordingProgWin>(std::move(record));
}

ScopedProgressRecorder::ScopedProgressRecorder() {
  setProgWinFactory([this] { return make(); });
}

ScopedProgressRecorder::~ScopedProgressRecorder() { setProgWinFactory({}); }

void testing::StopAtMessage::SetMessage(std::string_view text) {
  if (text != at_)
    return;
  char c = 'i';
  if (::write(up_, &c, 1) != 1 || ::read(down_, &c, 1) != 1)
    ::_exit(3);
}

} // namespace vdz
