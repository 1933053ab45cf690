// The game's messages in English, shown beneath the Japanese the game shows.

const LINES = new Map([
  ['残念！今回のスコアは 0 です', 'Too bad! Your score this time is 0.'],
  ['このレベルの史上最高スコアです。', 'The best score ever at this level.'],
  ['なにせ1000点満点です！', 'After all, 1000 is the full mark!'],
  ['このレベルの最高スコアです。', 'The top score of this level.'],
  ['このレベルの第２位のスコアです。', 'The second score of this level.'],
  ['このレベルの第３位のスコアです。', 'The third score of this level.'],
  ['ラインオーバー！', 'Line over!'],
  ['ファウルです', 'That is a foul.'],
  ['レベル２「ColdDay」に挑戦できます。', 'You may now play level 2, "ColdDay".'],
  ['レベル３「Hard」に挑戦できます。', 'You may now play level 3, "Hard".'],
  ['レベル４「Wild」に挑戦できます。', 'You may now play level 4, "Wild".'],
  ['メニューバーから[Game - Level]を選んでみてください。', 'Choose it with the level buttons above the sheet.'],
  ['レベル２では気温が下がります。', 'At level 2 the air is colder.'],
  ['スタート時の温度ゲージに応じて多めにブルームするのがコツです。',
    'The trick: sweep more, by what the temperature gauges show at the start.'],
  ['レベル３ではレベル２に加えてゲームスピードが上がります。', 'Level 3 adds a faster game to level 2.'],
  ['いかに、早く的確にブルームするかが勝負です。', 'It comes down to how fast and how precisely you sweep.'],
  ['レベル４ではレベル３に加えて温度にムラがあり、しかもハイスピードです。',
    'Level 4 adds uneven ice to level 3, and it is fast.'],
  ['どこを的確にブルームするかの戦略が勝負です。', 'Your plan of exactly where to sweep decides.'],
]);

// The English of one line; a line that is English already gives nothing.
export function english(line) {
  const score = /^御見事！今回のスコアは (\d+) です$/.exec(line);
  if (score) return `Splendid! Your score this time is ${score[1]}.`;
  return LINES.get(line) ?? '';
}
