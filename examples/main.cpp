// A small host program: runs an operator with a progress bar on stderr and
// prints its HRESULT.
#include <volumemodeler/VolumeModeler.h>

#include <cstdio>

namespace {

class ProgressBar : public ZelProgressCallback {
public:
    bool ReportProgress(double iValue) override
    {
        const int width = 40;
        const int filled = static_cast<int>(iValue / 100.0 * width + 0.5);
        std::fprintf(stderr, "\r[");
        for (int i = 0; i < width; ++i) std::fputc(i < filled ? '#' : '.', stderr);
        std::fprintf(stderr, "] %5.1f%%", iValue);
        if (iValue >= 100.0) std::fputc('\n', stderr);
        return true;
    }
};

// A host-defined operator; the library's own operators follow the same protocol.
class NoOperation : public ZelVolumeOperator {
protected:
    void RunImpl() override {}
};

} // namespace

int main()
{
    InitializeVolumeModeler();
    auto* op = new NoOperation;
    auto* bar = new ProgressBar;
    op->SetProgressCallback(bar, 0, 100);
    bar->Release();
    const HRESULT hr = op->Run();
    std::printf("HRESULT 0x%08x\n", static_cast<unsigned>(hr));
    op->Release();
    return hr < 0 ? 1 : 0;
}
