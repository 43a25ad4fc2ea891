// T("주석 안의 글") is a comment and no key.
#include "i18n.h"

static const char* kLabels[] = {"문서", "사진"};

std::string count(int n) { return vd::i18n::T("{0}개 공유", n); }
vd::Error missing() {
    return vd::Error::msg(
        "폴더를 찾을 수 없습니다: "
        "{0}");
}
void note() { logf("로그 줄은 번역하지 않음 {0}", 1); }
std::string raw() { return T(R"(원시 "글")"); }
char sep() { return 1'000 > 2 ? 'a' : '"'; }
bool wifi(std::string_view s) { return containsAny(s, {"wlan", "무선"}) || Error::plain("평문 오류 " + s); }
