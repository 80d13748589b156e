// The japanese and korean formats: English prompt fragment, the example, the
// hints and the merge fragment in the format's own language.
#include "engine/notes/omb_formats_records.h"

namespace omb::engine::detail {

JournalFormat make_japanese() {
    JournalFormat f;
    f.id = "japanese";
    f.name = "日本語カルテ";
    f.description = {
        {"en", "Japanese medical record: chief complaint, present illness, assessment, plan"},
        {"ja", "日本式カルテ：主訴、現病歴、身体所見、評価、計画"},
    };
    f.heading_chief = "主訴";
    f.heading_subjective = "現病歴";
    f.heading_assessment = "評価";
    f.heading_plan = "計画";
    f.headings = {"主訴", "現病歴", "評価", "計画"};
    f.sub_headings = {
        {"既往歴等", {"既往歴", "内服薬", "アレルギー", "家族歴", "社会歴"}},
        {"身体所見",
         {"バイタルサイン", "全身状態", "頭頸部", "胸部", "心臓", "肺", "腹部", "神経", "運動器",
          "皮膚", "局所所見"}},
    };
    f.prompt_fragment = country_prompt_fragment(
        f, {"Write a clinical note in JAPANESE medical format (カルテ).", "腰痛, 高血圧, 咳嗽",
            "BP 130/80, HR 72, SpO2 98%"});
    f.example = R"~(── 主訴 ──
腰痛

── 現病歴 ──
45歳男性。3週間前から腰痛があり、右下肢へ放散する。前屈時および長時間の座位で増悪する。イブプロフェンで一部軽快。倉庫作業員。

── 局所所見 ──
L4-L5傍脊柱部に圧痛あり。右ラセーグ徴候45°で陽性。筋力は両側5/5、感覚障害なし。

── 評価 ──
腰部神経根症。L4-L5椎間板ヘルニアの疑い。

── 計画 ──
1. ナプロキセン500mg 1日2回 2週間
2. 理学療法（リハビリ）へ紹介
3. 4週間で改善なければ腰椎MRI
4. 4週間後に再診)~";
    f.referral_keywords = {"紹介",       "紹介状",   "専門医", "循環器", "消化器", "眼科",
                           "耳鼻咽喉科", "神経内科", "精神科", "リハビリ", "レントゲン",
                           "超音波",     "エコー",   "ct",     "mri",    "内視鏡"};
    f.referral_hint = R"~(紹介の話が出ています — 別のセクションを追加してください：
── 紹介状 ──
紹介状として記載：「平素より大変お世話になっております。[年齢]歳の[男性/女性]、[簡単な病歴]…。ご相談内容：[臨床的な質問]。ご高診のほどよろしくお願い申し上げます。」)~";
    f.actions_hint = R"~(医師が明確に指示したアクションを抽出し、追加してください：
── アクション ──
1行に1つのアクション（TYPE: 詳細）：
LAB: 検査（例："LAB: 血算"）
PRESCRIPTION: 薬剤 用量（例："PRESCRIPTION: ナプロキセン 500mg"）
REFERRAL: 紹介先（例："REFERRAL: 整形外科"）
APPOINTMENT: 種類 時期（例："APPOINTMENT: 4週間後に再診"）
医師が明確に述べたものだけを記載すること。)~";
    f.merge_fragment =
        "形式：── 見出し ──（主訴、現病歴、身体所見、評価、計画）\n"
        "内容のない見出しは省略すること。\n";
    fill_valid_headings(f, "紹介状", "アクション");
    return f;
}

JournalFormat make_korean() {
    JournalFormat f;
    f.id = "korean";
    f.name = "한국어 형식";
    f.description = {
        {"en", "Korean medical record: chief complaint, present illness, assessment, plan"},
        {"ko", "한국식 진료기록: 주소, 현병력, 신체검사, 평가, 계획"},
    };
    f.heading_chief = "주소";
    f.heading_subjective = "현병력";
    f.heading_assessment = "평가";
    f.heading_plan = "계획";
    f.headings = {"주소", "현병력", "평가", "계획"};
    f.sub_headings = {
        {"과거력등", {"과거력", "복용약", "알레르기", "가족력", "사회력"}},
        {"신체검사",
         {"활력징후", "전신상태", "두경부", "흉부", "심장", "폐", "복부", "신경", "근골격계", "피부",
          "국소소견"}},
    };
    f.prompt_fragment = country_prompt_fragment(
        f, {"Write a clinical note in KOREAN medical format (진료기록).", "요통, 고혈압, 기침",
            "BP 130/80, HR 72, SpO2 98%"});
    f.example = R"~(── 주소 ──
요통

── 현병력 ──
45세 남자 환자로 3주 전부터 허리 통증이 있으며 우측 다리로 방사됨. 허리를 앞으로 굽히거나 오래 앉아 있으면 악화됨. 이부프로펜 복용 후 부분적으로 호전. 물류창고 근무자.

── 국소소견 ──
L4-L5 척추주위 압통. 우측 라세그 징후 45°에서 양성. 양측 근력 5/5, 감각 정상.

── 평가 ──
요추 신경근병증, L4-L5 추간판 탈출증 의심.

── 계획 ──
1. 나프록센 500mg 1일 2회 2주간
2. 물리치료 의뢰
3. 4주 후 호전 없으면 요추 MRI
4. 4주 후 재진)~";
    f.referral_keywords = {"의뢰",   "의뢰서", "전문의",     "순환기", "소화기",
                           "안과",   "이비인후과", "신경과", "정신과", "재활",
                           "엑스레이", "초음파", "ct",       "mri",    "내시경"};
    f.referral_hint = R"~(의뢰가 언급되었습니다 — 별도의 섹션을 추가하세요:
── 의뢰서 ──
의뢰서 형식으로 작성: "존경하는 선생님께, [나이]세 [남자/여자] 환자로 [간단한 병력]... 의뢰 사유: [임상적 질문]. 고견 부탁드립니다. 감사합니다.")~";
    f.actions_hint = R"~(의사가 명시적으로 지시한 조치를 추출하여 추가하세요:
── 조치 ──
조치마다 한 줄 (TYPE: 세부사항):
LAB: 검사 (예: "LAB: 일반혈액검사")
PRESCRIPTION: 약물 용량 (예: "PRESCRIPTION: 나프록센 500mg")
REFERRAL: 의뢰처 (예: "REFERRAL: 정형외과")
APPOINTMENT: 종류 시기 (예: "APPOINTMENT: 4주 후 재진")
의사가 명시적으로 말한 것만 기재하세요.)~";
    f.merge_fragment =
        "형식: ── 제목 ── (주소, 현병력, 신체검사, 평가, 계획)\n"
        "내용이 없는 제목은 생략하세요.\n";
    fill_valid_headings(f, "의뢰서", "조치");
    return f;
}

}  // namespace omb::engine::detail
