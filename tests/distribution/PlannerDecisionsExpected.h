#pragma once

// What the planner decided on the generated library of tst_plannerdecisions
// before its scan and rule matching were rewritten: one block per table row,
// headed "== <kind> <row>". Never regenerate it to make a changed decision pass.
inline const char *const kPlannerDecisionsExpected = R"PLANS(
== plan live dictionaries
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Move | 602 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Move | 601 | 1704034799 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Move | 601 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Move | 500 | 1709262000 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Move | 402 | 1262304000 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Move | 302 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Move | 300 | 1709262000 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Move | 201 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Move | 200 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Move | 102 | 1704034800 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Move | 102 | 1262304000 | net=0 | Pending | policy=0
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Move | 2 | 1704034799 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Move | 1 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Move | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Move | 200 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Move | 601 | 1262304000 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Move | 400 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Move | 602 | 1704034800 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Move | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Move | 200 | 1709262000 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Move | 1 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Move | 602 | 1709261999 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Move | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Move | 501 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Move | 2 | 1709261999 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Move | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Move | 500 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Move | 402 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Move | 301 | 1262304000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Move | 201 | 1709261999 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Move | 200 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Move | 2 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Move | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Move | 101 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Move | 101 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Move | 402 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Move | 501 | 1709262000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Move | 1 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Move | 302 | 1262304000 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Move | 300 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Move | 201 | 1704034800 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Move | 1 | 1704034799 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Move | 202 | 1709261999 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/該当なし_全体/nothing Osaka SP 8.txt | (未一致) | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | Move | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | Move | 601 | 1704034800 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | Move | 502 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/該当なし_全体/nothing Osaka SP 75 | (未一致) | Move | 501 | 1704034799 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/該当なし_全体/ANIME OSAKA SP 26 | (未一致) | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/該当なし_全体/PLAIN A_B 81.TS | (未一致) | Move | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | Move | 401 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | Move | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/該当なし_全体/映画 nowhere 第2話 91 | (未一致) | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | Move | 101 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/該当なし_全体/nothing 第2話 102 | (未一致) | Move | 0 | 1262304000 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | Move | 0 | 1709262000 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
folder dst/該当なし_全体
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== plan snapshot dictionaries
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Copy | 602 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Copy | 601 | 1704034799 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Copy | 601 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Copy | 500 | 1709262000 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Copy | 402 | 1262304000 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Copy | 302 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Copy | 300 | 1709262000 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Copy | 201 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Copy | 200 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Copy | 102 | 1704034800 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Copy | 102 | 1262304000 | net=0 | Pending | policy=0
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Copy | 2 | 1704034799 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Copy | 1 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Copy | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Copy | 200 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Copy | 601 | 1262304000 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Copy | 400 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Copy | 602 | 1704034800 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Copy | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Copy | 200 | 1709262000 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Copy | 1 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Copy | 602 | 1709261999 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Copy | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Copy | 501 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Copy | 2 | 1709261999 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Copy | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Copy | 500 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Copy | 402 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Copy | 301 | 1262304000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Copy | 201 | 1709261999 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Copy | 200 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Copy | 2 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Copy | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Copy | 101 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Copy | 101 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Copy | 402 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Copy | 501 | 1709262000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Copy | 1 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/残り_物/nothing Osaka SP 8.txt | (未一致) | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/残り_物/ＡＢＣ Osaka 10.txt | (未一致) | Copy | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/残り_物/ＡＢＣ Osaka a_b 15.txt | (未一致) | Copy | 601 | 1704034800 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/残り_物/ANIME SAPPORO 119.MP4 | (未一致) | Copy | 502 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/残り_物/nothing Osaka SP 75 | (未一致) | Copy | 501 | 1704034799 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/残り_物/ANIME OSAKA SP 26 | (未一致) | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/残り_物/PLAIN A_B 81.TS | (未一致) | Copy | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/残り_物/ANIME SAPPORO SP 0.TXT | (未一致) | Copy | 401 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/残り_物/ニュース SAPPORO 57.TS | (未一致) | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/残り_物/映画 SAPPORO 第2話 105.M2TS | (未一致) | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/残り_物/anime nowhere 第2話 67.ts | (未一致) | Copy | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/残り_物/映画 nowhere 第2話 91 | (未一致) | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/残り_物/ＡＢＣ sapporo SP 99 | (未一致) | Copy | 101 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/残り_物/PLAIN NOWHERE 63.TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/残り_物/映画 SAPPORO 第2話 25.M2TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/残り_物/nothing 第2話 102 | (未一致) | Copy | 0 | 1262304000 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/残り_物/plain sapporo a_b 35.mp4 | (未一致) | Copy | 0 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Copy | 302 | 1262304000 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Copy | 300 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Copy | 201 | 1704034800 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Copy | 1 | 1704034799 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Copy | 202 | 1709261999 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/残り_物
folder dst/特集
folder dst/福岡
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== plan snapshot shadows the live store
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Move | 602 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Move | 601 | 1704034799 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Move | 601 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Move | 500 | 1709262000 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Move | 402 | 1262304000 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Move | 302 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Move | 300 | 1709262000 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Move | 201 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Move | 200 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Move | 102 | 1704034800 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Move | 102 | 1262304000 | net=0 | Pending | policy=0
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Move | 2 | 1704034799 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Move | 1 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Move | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Move | 200 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Move | 601 | 1262304000 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Move | 400 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Move | 602 | 1704034800 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Move | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Move | 200 | 1709262000 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Move | 1 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Move | 602 | 1709261999 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Move | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Move | 501 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Move | 2 | 1709261999 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Move | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Move | 500 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Move | 402 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Move | 301 | 1262304000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Move | 201 | 1709261999 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Move | 200 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Move | 2 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Move | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Move | 101 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Move | 101 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Move | 402 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Move | 501 | 1709262000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Move | 1 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Move | 302 | 1262304000 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Move | 300 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Move | 201 | 1704034800 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Move | 1 | 1704034799 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Move | 202 | 1709261999 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/該当なし_全体/nothing Osaka SP 8.txt | (未一致) | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | Move | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | Move | 601 | 1704034800 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | Move | 502 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/該当なし_全体/nothing Osaka SP 75 | (未一致) | Move | 501 | 1704034799 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/該当なし_全体/ANIME OSAKA SP 26 | (未一致) | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/該当なし_全体/PLAIN A_B 81.TS | (未一致) | Move | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | Move | 401 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | Move | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/該当なし_全体/映画 nowhere 第2話 91 | (未一致) | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | Move | 101 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/該当なし_全体/nothing 第2話 102 | (未一致) | Move | 0 | 1262304000 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | Move | 0 | 1709262000 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
folder dst/該当なし_全体
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== plan no dictionaries anywhere
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Move | 602 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Move | 601 | 1704034799 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Move | 601 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ABC group/ニュース KYOTO EP10 88 | Broadcast | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Move | 500 | 1709262000 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Move | 402 | 1262304000 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ABC group/ニュース tokyo ep10 2.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Move | 302 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Move | 300 | 1709262000 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Move | 201 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Move | 200 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Move | 102 | 1704034800 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Move | 102 | 1262304000 | net=0 | Pending | policy=0
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Move | 2 | 1704034799 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Move | 1 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Move | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Move | 200 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Move | 601 | 1262304000 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Move | 400 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Move | 602 | 1704034800 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Move | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Move | 200 | 1709262000 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/y/該当なし/ニュース Tokyo Tower 89.mp4 | Late | Move | 101 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Move | 1 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Move | 602 | 1709261999 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Move | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Move | 501 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/ドキュメント/該当なし/ドキュメント Osaka 第2話 47.ts | Recent | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Move | 2 | 1709261999 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Move | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Move | 500 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Move | 402 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Move | 301 | 1262304000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Move | 201 | 1709261999 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Move | 200 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Move | 2 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Move | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Move | 402 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Move | 501 | 1709262000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Move | 1 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/東京/ニュース 東京 82.M2TS | Late | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Move | 302 | 1262304000 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Move | 300 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Move | 201 | 1704034800 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Move | 1 | 1704034799 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Move | 202 | 1709261999 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/該当なし_全体/nothing Osaka SP 8.txt | (未一致) | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | Move | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | Move | 601 | 1704034800 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | Move | 502 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/該当なし_全体/nothing Osaka SP 75 | (未一致) | Move | 501 | 1704034799 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/該当なし_全体/ANIME OSAKA SP 26 | (未一致) | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/該当なし_全体/PLAIN A_B 81.TS | (未一致) | Move | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | Move | 401 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/該当なし_全体/sport Osaka 79.TS | (未一致) | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | Move | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/該当なし_全体/映画 nowhere 第2話 91 | (未一致) | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | Move | 101 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/該当なし_全体/ニュース OSAKA SP 3.M2TS | (未一致) | Move | 101 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/該当なし_全体/nothing 第2話 102 | (未一致) | Move | 0 | 1262304000 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | Move | 0 | 1709262000 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
folder dst/該当なし_全体
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=cities
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=cities
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=cities
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
log [Sort] Dictionary missing: file=nothing Osaka SP 75 dictionaryId=cities
log [Sort] Dictionary missing: file=nothing Osaka SP 8.txt dictionaryId=cities
log [Sort] Dictionary missing: file=plain sapporo a_b 35.mp4 dictionaryId=cities
log [Sort] Dictionary missing: file=sport Osaka 79.TS dictionaryId=cities
log [Sort] Dictionary missing: file=ドキュメント Osaka 第2話 47.ts dictionaryId=cities
log [Sort] Dictionary missing: file=ドキュメント SAPPORO 第2話 92.MP4 dictionaryId=cities
log [Sort] Dictionary missing: file=ドキュメント SAPPORO 第2話 92.MP4 dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース KYOTO EP10 88 dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース OSAKA SP 3.M2TS dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース OSAKA SP 3.M2TS dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース SAPPORO 57.TS dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース SAPPORO 57.TS dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース Tokyo Tower 89.mp4 dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース tokyo ep10 2.TS dictionaryId=cities
log [Sort] Dictionary missing: file=ニュース 東京 82.M2TS dictionaryId=cities
log [Sort] Dictionary missing: file=映画 SAPPORO 第2話 105.M2TS dictionaryId=cities
log [Sort] Dictionary missing: file=映画 SAPPORO 第2話 25.M2TS dictionaryId=cities
log [Sort] Dictionary missing: file=ＡＢＣ Osaka 10.txt dictionaryId=cities
log [Sort] Dictionary missing: file=ＡＢＣ Osaka a_b 15.txt dictionaryId=cities
log [Sort] Dictionary missing: file=ＡＢＣ sapporo SP 99 dictionaryId=cities
== plan unmatched left out
ok=1 stage=予約作成完了 message=予約 105 件を生成しました。
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Move | 602 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Move | 601 | 1704034799 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Move | 601 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Move | 500 | 1709262000 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Move | 402 | 1262304000 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Move | 302 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Move | 300 | 1709262000 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Move | 201 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Move | 200 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Move | 102 | 1704034800 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Move | 102 | 1262304000 | net=0 | Pending | policy=0
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Move | 2 | 1704034799 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Move | 1 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Move | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Move | 200 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Move | 601 | 1262304000 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Move | 400 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Move | 602 | 1704034800 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Move | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Move | 200 | 1709262000 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Move | 1 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Move | 602 | 1709261999 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Move | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Move | 501 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Move | 2 | 1709261999 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Move | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Move | 500 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Move | 402 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Move | 301 | 1262304000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Move | 201 | 1709261999 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Move | 200 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Move | 2 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Move | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Move | 101 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Move | 101 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Move | 402 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Move | 501 | 1709262000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Move | 1 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Move | 302 | 1262304000 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Move | 300 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Move | 201 | 1704034800 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Move | 1 | 1704034799 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Move | 202 | 1709261999 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Move | 1 | 1718409600 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== plan unmatched from the first set
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/nothing Osaka SP 8.txt | (未一致) | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/ＡＢＣ Osaka 10.txt | (未一致) | Move | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/ＡＢＣ Osaka a_b 15.txt | (未一致) | Move | 601 | 1704034800 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/ANIME SAPPORO 119.MP4 | (未一致) | Move | 502 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/nothing Osaka SP 75 | (未一致) | Move | 501 | 1704034799 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/ANIME OSAKA SP 26 | (未一致) | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/PLAIN A_B 81.TS | (未一致) | Move | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/ANIME SAPPORO SP 0.TXT | (未一致) | Move | 401 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/ニュース SAPPORO 57.TS | (未一致) | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/映画 SAPPORO 第2話 105.M2TS | (未一致) | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/anime nowhere 第2話 67.ts | (未一致) | Move | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/映画 nowhere 第2話 91 | (未一致) | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/ＡＢＣ sapporo SP 99 | (未一致) | Move | 101 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/PLAIN NOWHERE 63.TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/映画 SAPPORO 第2話 25.M2TS | (未一致) | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/nothing 第2話 102 | (未一致) | Move | 0 | 1262304000 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/plain sapporo a_b 35.mp4 | (未一致) | Move | 0 | 1709262000 | net=0 | Pending | policy=0
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Move | 602 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Move | 601 | 1704034799 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Move | 601 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Move | 500 | 1709262000 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Move | 402 | 1262304000 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Move | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Move | 302 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Move | 301 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Move | 300 | 1709262000 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Move | 201 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Move | 200 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Move | 200 | 1709261999 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Move | 102 | 1704034800 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Move | 102 | 1262304000 | net=0 | Pending | policy=0
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Move | 2 | 1704034799 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Move | 1 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Move | 1 | 1718409600 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Move | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Move | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Move | 200 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Move | 502 | 1718409600 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Move | 601 | 1262304000 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Move | 400 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Move | 602 | 1704034800 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Move | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Move | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Move | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Move | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Move | 200 | 1709262000 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Move | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Move | 1 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Move | 602 | 1709261999 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Move | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Move | 600 | 1709262000 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Move | 501 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Move | 101 | 1709262000 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Move | 2 | 1709261999 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Move | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Move | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Move | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Move | 500 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Move | 402 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Move | 301 | 1262304000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Move | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Move | 201 | 1709261999 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Move | 200 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Move | 3 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Move | 2 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Move | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Move | 500 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Move | 101 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Move | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Move | 101 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Move | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Move | 402 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Move | 501 | 1709262000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Move | 202 | 1262304000 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Move | 101 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Move | 1 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Move | 401 | 1262304000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Move | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Move | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Move | 302 | 1262304000 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Move | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Move | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Move | 300 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Move | 201 | 1704034800 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Move | 102 | 1709262000 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Move | 1 | 1704034799 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Move | 0 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Move | 202 | 1709262000 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Move | 202 | 1709261999 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Move | 1 | 1718409600 | net=0 | Pending | policy=0
folder dst
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== plan larger first only
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Copy | 602 | 1704034800 | net=0 | Pending | policy=0
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Copy | 602 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Copy | 602 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Copy | 601 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Copy | 601 | 1709261999 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Copy | 601 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/該当なし_全体/nothing Osaka SP 8.txt | (未一致) | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | Copy | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | Copy | 601 | 1704034800 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Copy | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | Copy | 502 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Copy | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Copy | 502 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/該当なし_全体/nothing Osaka SP 75 | (未一致) | Copy | 501 | 1704034799 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Copy | 501 | 1704034800 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Copy | 501 | 1709262000 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/該当なし_全体/ANIME OSAKA SP 26 | (未一致) | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Copy | 500 | 1704034800 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Copy | 500 | 1709262000 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/該当なし_全体/PLAIN A_B 81.TS | (未一致) | Copy | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Copy | 402 | 1704034799 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Copy | 402 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Copy | 402 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Copy | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | Copy | 401 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Copy | 400 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Copy | 302 | 1262304000 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Copy | 302 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Copy | 301 | 1262304000 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Copy | 300 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Copy | 300 | 1709262000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Copy | 202 | 1709261999 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Copy | 201 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Copy | 201 | 1704034800 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Copy | 201 | 1709261999 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Copy | 200 | 1718409600 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Copy | 200 | 1262304000 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Copy | 200 | 1709262000 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Copy | 200 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Copy | 102 | 1704034800 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Copy | 102 | 1262304000 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | Copy | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/該当なし_全体/映画 nowhere 第2話 91 | (未一致) | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Copy | 101 | 1704034800 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | Copy | 101 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Copy | 101 | 1718409600 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Copy | 2 | 1718409600 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Copy | 2 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Copy | 2 | 1709261999 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Copy | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Copy | 1 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Copy | 1 | 1709262000 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Copy | 1 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Copy | 1 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/該当なし_全体/nothing 第2話 102 | (未一致) | Copy | 0 | 1262304000 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | Copy | 0 | 1709262000 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
folder dst/該当なし_全体
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== plan grouped, sources only
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Copy | 601 | 1704034799 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Copy | 201 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Copy | 300 | 1709262000 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Copy | 402 | 1262304000 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Copy | 102 | 1704034800 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Copy | 602 | 1262304000 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Copy | 102 | 1262304000 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Copy | 601 | 1709261999 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Copy | 1 | 1704034800 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Copy | 2 | 1704034799 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Copy | 200 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Copy | 302 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Copy | 500 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Copy | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Copy | 200 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Copy | 400 | 1709261999 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Copy | 601 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Copy | 602 | 1704034800 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Copy | 200 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Copy | 402 | 1718409600 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Copy | 1 | 1709261999 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Copy | 501 | 1704034800 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Copy | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Copy | 2 | 1709261999 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Copy | 602 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Copy | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Copy | 201 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Copy | 502 | 1704034799 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Copy | 500 | 1704034800 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Copy | 200 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Copy | 2 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Copy | 402 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Copy | 301 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Copy | 101 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Copy | 101 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Copy | 402 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Copy | 1 | 1709262000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Copy | 501 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Copy | 201 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Copy | 302 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Copy | 300 | 1262304000 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Copy | 1 | 1704034799 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Copy | 202 | 1709261999 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/該当なし_全体/ANIME OSAKA SP 26 | (未一致) | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | Copy | 502 | 1709261999 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/該当なし_全体/PLAIN A_B 81.TS | (未一致) | Copy | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | Copy | 401 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/該当なし_全体/nothing Osaka SP 75 | (未一致) | Copy | 501 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/該当なし_全体/nothing 第2話 102 | (未一致) | Copy | 0 | 1262304000 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | Copy | 101 | 1704034799 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | Copy | 0 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | Copy | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/該当なし_全体/nothing Osaka SP 8.txt | (未一致) | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/該当なし_全体/映画 nowhere 第2話 91 | (未一致) | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | Copy | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | Copy | 601 | 1704034800 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
folder dst/該当なし_全体
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== plan scan order
ok=1 stage=予約作成完了 message=予約 122 件を生成しました。
task src/ABC OSAKA 73.M2TS -> dst/ABC group/ABC OSAKA 73.M2TS | Broadcast | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/ANIME OSAKA SP 26 -> dst/該当なし_全体/ANIME OSAKA SP 26 | (未一致) | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/ANIME SAPPORO 119.MP4 -> dst/該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | Copy | 502 | 1709261999 | net=0 | Pending | policy=0
task src/Movie fukuoka 111.mp4 -> dst/福岡/Movie fukuoka 111.mp4 | Created | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/Movie fukuoka 48.TS -> dst/福岡/Movie fukuoka 48.TS | Created | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
task src/Movie fukuoka ep1 86.TS -> dst/ABC group/Movie fukuoka ep1 86.TS | Broadcast | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/ABC TOKYO EP10 14.M2TS -> dst/ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | Copy | 601 | 1704034799 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 ep1 70.TS -> dst/ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/DRAMA 名古屋 sp 51.txt -> dst/ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/a/PLAIN A_B 81.TS -> dst/該当なし_全体/PLAIN A_B 81.TS | (未一致) | Copy | 402 | 1704034800 | net=0 | Pending | policy=0
task src/a/abc Osaka a_b 28.m2ts -> dst/ABC group/abc Osaka a_b 28.m2ts | Broadcast | Copy | 201 | 1709262000 | net=0 | Pending | policy=0
task src/a/anime Tokyo Tower 第2話 44.txt -> dst/y/第2話/anime Tokyo Tower 第2話 44.txt | Late | Copy | 100 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/ABC TOKYO 27.TS -> dst/ABC group/ABC TOKYO 27.TS | Broadcast | Copy | 600 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ANIME SAPPORO SP 0.TXT -> dst/該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | Copy | 401 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/ANIME 名古屋 110.TS -> dst/中部/ANIME 名古屋 110.TS | Late | Copy | 402 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/DRAMA tokyo sp 78.txt -> dst/ドラマ/DRAMA tokyo sp 78.txt | Broadcast | Copy | 1 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/MOVIE 名古屋 第2話 32.MP4 -> dst/movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/Movie tokyo 69.txt -> dst/y/該当なし/Movie tokyo 69.txt | Late | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NEWS NOWHERE EP10 50.TXT -> dst/news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | Copy | 602 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/NEWS 東京 EP1 68.TS -> dst/news/ep1/NEWS 東京 EP1 68.TS | Broadcast | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/NOTHING 名古屋 第2話 93.TXT -> dst/中部/NOTHING 名古屋 第2話 93.TXT | Late | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/PLAIN NOWHERE 63.TS -> dst/該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/abc nowhere ep1 5.TS -> dst/ABC group/abc nowhere ep1 5.TS | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/abc 東京 83.TS -> dst/ABC group/abc 東京 83.TS | Broadcast | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/a/b/nothing Osaka SP 75 -> dst/該当なし_全体/nothing Osaka SP 75 | (未一致) | Copy | 501 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/plain Osaka ep10 46 -> dst/ABC group/plain Osaka ep10 46 | Broadcast | Copy | 502 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/sport 東京 103.TS -> dst/東京/sport 東京 103.TS | Late | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/x:y sapporo SP 17 -> dst/x_y_z/x:y sapporo SP 17 | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ドキュメント sapporo ep10 4.mp4 -> dst/ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | Copy | 302 | 1709262000 | net=0 | Pending | policy=0
task src/a/b/ニュース KYOTO EP10 88 -> dst/ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | Copy | 500 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース tokyo ep10 2.TS -> dst/ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 fukuoka a_b 21.ts -> dst/特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto 96.ts -> dst/特集/ニュース特集 kyoto 96.ts | Broadcast | Copy | 201 | 1704034800 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 kyoto ep1 45.TS -> dst/特集/ニュース特集 kyoto ep1 45.TS | Broadcast | Copy | 302 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/ニュース特集 nowhere ep1 40.ts -> dst/特集/ニュース特集 nowhere ep1 40.ts | Broadcast | Copy | 300 | 1262304000 | net=0 | Pending | policy=0
task src/a/b/映画 SAPPORO 第2話 25.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/a/b/映画 tokyo ep1 37.txt -> dst/ABC group/映画 tokyo ep1 37.txt | Broadcast | Copy | 300 | 1709262000 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama link.ts -> dst/ドラマ/drama link.ts | Broadcast | Copy | 3 | 1718409600 | net=0 | Pending | policy=0
task src/a/drama sapporo ep1 24.ts -> dst/ドラマ/drama sapporo ep1 24.ts | Broadcast | Copy | 201 | 1709261999 | net=0 | Pending | policy=0
task src/a/drama tokyo 42.mp4 -> dst/ドラマ/drama tokyo 42.mp4 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/a/drama 東京 ep1 13.TS -> dst/ドラマ/drama 東京 ep1 13.TS | Broadcast | Copy | 502 | 1704034799 | net=0 | Pending | policy=0
task src/a/news 62.mp4 -> dst/news/その他_ニュース/news 62.mp4 | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/a/nothing fukuoka ep10 113.mp4 -> dst/ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | Copy | 402 | 1262304000 | net=0 | Pending | policy=0
task src/a/nothing 名古屋 ep1 97 -> dst/ABC group/nothing 名古屋 ep1 97 | Broadcast | Copy | 102 | 1704034800 | net=0 | Pending | policy=0
task src/a/sport tokyo ep1 22.TS -> dst/ABC group/sport tokyo ep1 22.TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/a/x:y ep10 66.ts -> dst/ABC group/x:y ep10 66.ts | Broadcast | Copy | 602 | 1262304000 | net=0 | Pending | policy=0
task src/a/x:y 名古屋 SP 55.ts -> dst/x_y_z/x:y 名古屋 SP 55.ts | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/a/ドキュメント kyoto a_b 38.m2ts -> dst/京都/ドキュメント kyoto a_b 38.m2ts | Recent | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/a/ドキュメント 名古屋 56 -> dst/ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | Copy | 501 | 1704034800 | net=0 | Pending | policy=0
task src/a/ニュース Tokyo Tower 89.mp4 -> dst/ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | Copy | 101 | 1704034800 | net=0 | Pending | policy=0
task src/a/ニュース特集 TOKYO 第2話 53.TXT -> dst/特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | Copy | 301 | 1709261999 | net=0 | Pending | policy=0
task src/a/ニュース特集 kyoto sp 104.TS -> dst/特集/ニュース特集 kyoto sp 104.TS | Broadcast | Copy | 1 | 1704034799 | net=0 | Pending | policy=0
task src/anime fukuoka 98.m2ts -> dst/福岡/anime fukuoka 98.m2ts | Created | Copy | 202 | 1709261999 | net=0 | Pending | policy=0
task src/c/ABC 名古屋 A_B 106.M2TS -> dst/ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | Copy | 102 | 1262304000 | net=0 | Pending | policy=0
task src/c/DRAMA NOWHERE SP 85.TS -> dst/ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | Copy | 500 | 1704034800 | net=0 | Pending | policy=0
task src/c/DRAMA Osaka SP 49.TS -> dst/ドラマ/DRAMA Osaka SP 49.TS | Broadcast | Copy | 200 | 1718409600 | net=0 | Pending | policy=0
task src/c/Movie Osaka ep1 94.mp4 -> dst/ABC group/Movie Osaka ep1 94.mp4 | Broadcast | Copy | 601 | 1709261999 | net=0 | Pending | policy=0
task src/c/SPORT TOKYO TOWER 117.M2TS -> dst/TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | Copy | 502 | 1704034800 | net=0 | Pending | policy=0
task src/c/abc kyoto sp 95.m2ts -> dst/ABC group/abc kyoto sp 95.m2ts | Broadcast | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/c/abc nowhere SP 90.txt -> dst/ABC group/abc nowhere SP 90.txt | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/c/abc tokyo ep10 29.m2ts -> dst/ABC group/abc tokyo ep10 29.m2ts | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 43.m2ts -> dst/ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | Copy | 2 | 1718409600 | net=0 | Pending | policy=0
task src/c/drama Osaka 第2話 6.ts -> dst/ドラマ/drama Osaka 第2話 6.ts | Broadcast | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/c/news Tokyo Tower a_b 59.txt -> dst/news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | Copy | 400 | 1709261999 | net=0 | Pending | policy=0
task src/c/nothing kyoto sp 9.m2ts -> dst/京都/nothing kyoto sp 9.m2ts | Recent | Copy | 1 | 1709262000 | net=0 | Pending | policy=0
task src/c/nothing 第2話 102 -> dst/該当なし_全体/nothing 第2話 102 | (未一致) | Copy | 0 | 1262304000 | net=0 | Pending | policy=0
task src/c/plain Tokyo Tower 19.m2ts -> dst/TS東京/plain Tokyo Tower 19.m2ts | TS only | Copy | 200 | 1262304000 | net=0 | Pending | policy=0
task src/c/sport Osaka 79.TS -> dst/osaka/Osaka/sport Osaka 79.TS | TS only | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/c/sport ep1 12.ts -> dst/ABC group/sport ep1 12.ts | Broadcast | Copy | 201 | 1718409600 | net=0 | Pending | policy=0
task src/c/x:y Osaka 23 -> dst/x_y_z/x:y Osaka 23 | Broadcast | Copy | 200 | 1709262000 | net=0 | Pending | policy=0
task src/c/x:y nowhere ep10 20.txt -> dst/ABC group/x:y nowhere ep10 20.txt | Broadcast | Copy | 1 | 1704034800 | net=0 | Pending | policy=0
task src/c/ドキュメント 65 -> dst/ドキュメント/該当なし/ドキュメント 65 | Recent | Copy | 600 | 1718409600 | net=0 | Pending | policy=0
task src/c/ドキュメント fukuoka 16.mp4 -> dst/ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/c/ニュース特集 OSAKA EP1 58.M2TS -> dst/特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/c/ニュース特集 sapporo 74.m2ts -> dst/特集/ニュース特集 sapporo 74.m2ts | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/c/ＡＢＣ OSAKA EP10 64.M2TS -> dst/ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | Copy | 2 | 1704034799 | net=0 | Pending | policy=0
task src/c/ＡＢＣ sapporo SP 99 -> dst/該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | Copy | 101 | 1704034799 | net=0 | Pending | policy=0
task src/news tokyo sp 52.TS -> dst/news/Tokyo/news tokyo sp 52.TS | Broadcast | Copy | 601 | 1262304000 | net=0 | Pending | policy=0
task src/news 第2話 107.ts -> dst/news/その他_ニュース/news 第2話 107.ts | Broadcast | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/plain kyoto sp 41.TS -> dst/京都/plain kyoto sp 41.TS | Recent | Copy | 202 | 1262304000 | net=0 | Pending | policy=0
task src/plain sapporo a_b 35.mp4 -> dst/該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | Copy | 0 | 1709262000 | net=0 | Pending | policy=0
task src/plain 東京 第2話 33.m2ts -> dst/東京/plain 東京 第2話 33.m2ts | Late | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/x:y tokyo ep1 100 -> dst/ABC group/x:y tokyo ep1 100 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/x:y 名古屋 ep10 60.ts -> dst/ABC group/x:y 名古屋 ep10 60.ts | Broadcast | Copy | 200 | 1704034799 | net=0 | Pending | policy=0
task src/İstanbul Tokyo Tower ep1 72.mp4 -> dst/ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/ドキュメント SAPPORO 第2話 92.MP4 -> dst/ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | Copy | 2 | 1709261999 | net=0 | Pending | policy=0
task src/ドキュメント kyoto a_b 77.mp4 -> dst/京都/ドキュメント kyoto a_b 77.mp4 | Recent | Copy | 501 | 1709262000 | net=0 | Pending | policy=0
task src/ドキュメント 第2話 54.m2ts -> dst/ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | Copy | 101 | 1709262000 | net=0 | Pending | policy=0
task src/ニュース 東京 82.M2TS -> dst/ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/ニュース特集 kyoto sp 30.txt -> dst/特集/ニュース特集 kyoto sp 30.txt | Broadcast | Copy | 202 | 1709262000 | net=0 | Pending | policy=0
task src/ニュース特集 東京 EP10 71 -> dst/特集/ニュース特集 東京 EP10 71 | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC OSAKA A_B 76.M2TS -> dst/ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | Copy | 600 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> dst/ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | Copy | 500 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA FUKUOKA SP 116 -> dst/ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/DRAMA sapporo SP 109.ts -> dst/ドラマ/DRAMA sapporo SP 109.ts | Broadcast | Copy | 402 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> dst/ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | Copy | 302 | 1704034799 | net=0 | Pending | policy=0
task src/日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> dst/Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | Copy | 400 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> dst/x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | Copy | 402 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/X:Y KYOTO EP10 61 -> dst/ABC group/X:Y KYOTO EP10 61 | Broadcast | Copy | 600 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime nowhere 第2話 67.ts -> dst/該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | Copy | 102 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/anime sapporo ep10 101.ts -> dst/ABC group/anime sapporo ep10 101.ts | Broadcast | Copy | 500 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/drama a_b 1.TS -> dst/ドラマ/drama a_b 1.TS | Broadcast | Copy | 301 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing Osaka SP 8.txt -> dst/該当なし_全体/nothing Osaka SP 8.txt | (未一致) | Copy | 601 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/nothing 東京 ep1 18 -> dst/ABC group/nothing 東京 ep1 18 | Broadcast | Copy | 200 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/plain fukuoka ep1 108.m2ts -> dst/ABC group/plain fukuoka ep1 108.m2ts | Broadcast | Copy | 1 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> dst/TS東京/İSTANBUL TOKYO SP 39.TS | TS only | Copy | 2 | 1262304000 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> dst/osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | Copy | 100 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> dst/TS東京/ドキュメント TOKYO A_B 36.TS | TS only | Copy | 101 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> dst/ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | Copy | 602 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント nowhere 84.m2ts -> dst/ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | Copy | 300 | 1704034800 | net=0 | Pending | policy=0
task src/日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> dst/ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | Copy | 1 | 1709261999 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース OSAKA SP 3.M2TS -> dst/ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | Copy | 101 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/ニュース SAPPORO 57.TS -> dst/該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | Copy | 302 | 1718409600 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 nowhere 第2話 91 -> dst/該当なし_全体/映画 nowhere 第2話 91 | (未一致) | Copy | 102 | 1709262000 | net=0 | Pending | policy=0
task src/日本語フォルダ/映画 東京 EP10 7.M2TS -> dst/ABC group/映画 東京 EP10 7.M2TS | Broadcast | Copy | 602 | 1704034799 | net=0 | Pending | policy=0
task src/映画 SAPPORO 第2話 105.M2TS -> dst/該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | Copy | 301 | 1704034799 | net=0 | Pending | policy=0
task src/映画 Tokyo Tower ep1 112.mp4 -> dst/ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | Copy | 300 | 1704034799 | net=0 | Pending | policy=0
task src/映画 fukuoka ep1 87 -> dst/ABC group/映画 fukuoka ep1 87 | Broadcast | Copy | 401 | 1262304000 | net=0 | Pending | policy=0
task src/映画 tokyo ep1 34.m2ts -> dst/ABC group/映画 tokyo ep1 34.m2ts | Broadcast | Copy | 0 | 1704034799 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka 10.txt -> dst/該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | Copy | 601 | 1718409600 | net=0 | Pending | policy=0
task src/ＡＢＣ Osaka a_b 15.txt -> dst/該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | Copy | 601 | 1704034800 | net=0 | Pending | policy=0
folder dst/ABC group
folder dst/Old plain
folder dst/TS東京
folder dst/movie
folder dst/news/Tokyo
folder dst/news/ep1
folder dst/news/ep10
folder dst/news/その他_ニュース
folder dst/osaka/Osaka
folder dst/x_y_z
folder dst/y/第2話
folder dst/y/該当なし
folder dst/ドキュメント/SP
folder dst/ドキュメント/該当なし
folder dst/ドラマ
folder dst/ニュース/Kyoto_Old
folder dst/ニュース/Osaka
folder dst/ニュース/Tokyo
folder dst/ニュース/Tower
folder dst/中部
folder dst/京都
folder dst/東京
folder dst/特集
folder dst/福岡
folder dst/該当なし_全体
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== entries listed by a peer
ok=1 message=振り分け計画 120 件を生成しました。
entry ANIME SAPPORO SP 0.TXT | a/b/ANIME SAPPORO SP 0.TXT -> 該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | 401
entry drama a_b 1.TS | 日本語フォルダ/drama a_b 1.TS -> ドラマ/drama a_b 1.TS | Broadcast | 301
entry ニュース tokyo ep10 2.TS | a/b/ニュース tokyo ep10 2.TS -> ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | 302
entry ニュース OSAKA SP 3.M2TS | 日本語フォルダ/ニュース OSAKA SP 3.M2TS -> ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | 101
entry ドキュメント sapporo ep10 4.mp4 | a/b/ドキュメント sapporo ep10 4.mp4 -> ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | 302
entry abc nowhere ep1 5.TS | a/b/abc nowhere ep1 5.TS -> ABC group/abc nowhere ep1 5.TS | Broadcast | 302
entry drama Osaka 第2話 6.ts | c/drama Osaka 第2話 6.ts -> ドラマ/drama Osaka 第2話 6.ts | Broadcast | 300
entry 映画 東京 EP10 7.M2TS | 日本語フォルダ/映画 東京 EP10 7.M2TS -> ABC group/映画 東京 EP10 7.M2TS | Broadcast | 602
entry nothing Osaka SP 8.txt | 日本語フォルダ/nothing Osaka SP 8.txt -> 該当なし_全体/nothing Osaka SP 8.txt | (未一致) | 601
entry nothing kyoto sp 9.m2ts | c/nothing kyoto sp 9.m2ts -> 京都/nothing kyoto sp 9.m2ts | Recent | 1
entry ＡＢＣ Osaka 10.txt | ＡＢＣ Osaka 10.txt -> 該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | 601
entry NOTHING TOKYO TOWER EP10 11.MP4 | 日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | 302
entry sport ep1 12.ts | c/sport ep1 12.ts -> ABC group/sport ep1 12.ts | Broadcast | 201
entry drama 東京 ep1 13.TS | a/drama 東京 ep1 13.TS -> ドラマ/drama 東京 ep1 13.TS | Broadcast | 502
entry ABC TOKYO EP10 14.M2TS | a/ABC TOKYO EP10 14.M2TS -> ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | 601
entry ＡＢＣ Osaka a_b 15.txt | ＡＢＣ Osaka a_b 15.txt -> 該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | 601
entry ドキュメント fukuoka 16.mp4 | c/ドキュメント fukuoka 16.mp4 -> 該当なし_全体/ドキュメント fukuoka 16.mp4 | (未一致) | 600
entry x:y sapporo SP 17 | a/b/x:y sapporo SP 17 -> x_y_z/x:y sapporo SP 17 | Broadcast | 300
entry nothing 東京 ep1 18 | 日本語フォルダ/nothing 東京 ep1 18 -> ABC group/nothing 東京 ep1 18 | Broadcast | 200
entry plain Tokyo Tower 19.m2ts | c/plain Tokyo Tower 19.m2ts -> TS東京/plain Tokyo Tower 19.m2ts | TS only | 200
entry x:y nowhere ep10 20.txt | c/x:y nowhere ep10 20.txt -> ABC group/x:y nowhere ep10 20.txt | Broadcast | 1
entry ニュース特集 fukuoka a_b 21.ts | a/b/ニュース特集 fukuoka a_b 21.ts -> 特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | 500
entry sport tokyo ep1 22.TS | a/sport tokyo ep1 22.TS -> ABC group/sport tokyo ep1 22.TS | Broadcast | 302
entry x:y Osaka 23 | c/x:y Osaka 23 -> x_y_z/x:y Osaka 23 | Broadcast | 200
entry drama sapporo ep1 24.ts | a/drama sapporo ep1 24.ts -> ドラマ/drama sapporo ep1 24.ts | Broadcast | 201
entry 映画 SAPPORO 第2話 25.M2TS | a/b/映画 SAPPORO 第2話 25.M2TS -> 該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | 0
entry ANIME OSAKA SP 26 | ANIME OSAKA SP 26 -> 該当なし_全体/ANIME OSAKA SP 26 | (未一致) | 500
entry ABC TOKYO 27.TS | a/b/ABC TOKYO 27.TS -> ABC group/ABC TOKYO 27.TS | Broadcast | 600
entry abc Osaka a_b 28.m2ts | a/abc Osaka a_b 28.m2ts -> ABC group/abc Osaka a_b 28.m2ts | Broadcast | 201
entry abc tokyo ep10 29.m2ts | c/abc tokyo ep10 29.m2ts -> ABC group/abc tokyo ep10 29.m2ts | Broadcast | 600
entry ニュース特集 kyoto sp 30.txt | ニュース特集 kyoto sp 30.txt -> 特集/ニュース特集 kyoto sp 30.txt | Broadcast | 202
entry ABC 名古屋 第2話 31.M2TS | 日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | 500
entry MOVIE 名古屋 第2話 32.MP4 | a/b/MOVIE 名古屋 第2話 32.MP4 -> movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | 502
entry plain 東京 第2話 33.m2ts | plain 東京 第2話 33.m2ts -> 東京/plain 東京 第2話 33.m2ts | Late | 300
entry 映画 tokyo ep1 34.m2ts | 映画 tokyo ep1 34.m2ts -> ABC group/映画 tokyo ep1 34.m2ts | Broadcast | 0
entry plain sapporo a_b 35.mp4 | plain sapporo a_b 35.mp4 -> 該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | 0
entry ドキュメント TOKYO A_B 36.TS | 日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> TS東京/ドキュメント TOKYO A_B 36.TS | TS only | 101
entry 映画 tokyo ep1 37.txt | a/b/映画 tokyo ep1 37.txt -> ABC group/映画 tokyo ep1 37.txt | Broadcast | 300
entry ドキュメント kyoto a_b 38.m2ts | a/ドキュメント kyoto a_b 38.m2ts -> 京都/ドキュメント kyoto a_b 38.m2ts | Recent | 101
entry İSTANBUL TOKYO SP 39.TS | 日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> TS東京/İSTANBUL TOKYO SP 39.TS | TS only | 2
entry ニュース特集 nowhere ep1 40.ts | a/b/ニュース特集 nowhere ep1 40.ts -> 特集/ニュース特集 nowhere ep1 40.ts | Broadcast | 300
entry plain kyoto sp 41.TS | plain kyoto sp 41.TS -> 京都/plain kyoto sp 41.TS | Recent | 202
entry drama tokyo 42.mp4 | a/drama tokyo 42.mp4 -> ドラマ/drama tokyo 42.mp4 | Broadcast | 401
entry drama Osaka 第2話 43.m2ts | c/drama Osaka 第2話 43.m2ts -> ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | 2
entry anime Tokyo Tower 第2話 44.txt | a/anime Tokyo Tower 第2話 44.txt -> y/第2話/anime Tokyo Tower 第2話 44.txt | Late | 100
entry ニュース特集 kyoto ep1 45.TS | a/b/ニュース特集 kyoto ep1 45.TS -> 特集/ニュース特集 kyoto ep1 45.TS | Broadcast | 302
entry plain Osaka ep10 46 | a/b/plain Osaka ep10 46 -> ABC group/plain Osaka ep10 46 | Broadcast | 502
entry ドキュメント Osaka 第2話 47.ts | 日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | 100
entry Movie fukuoka 48.TS | Movie fukuoka 48.TS -> 福岡/Movie fukuoka 48.TS | Created | 1
entry DRAMA Osaka SP 49.TS | c/DRAMA Osaka SP 49.TS -> ドラマ/DRAMA Osaka SP 49.TS | Broadcast | 200
entry NEWS NOWHERE EP10 50.TXT | a/b/NEWS NOWHERE EP10 50.TXT -> news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | 602
entry DRAMA 名古屋 sp 51.txt | a/DRAMA 名古屋 sp 51.txt -> ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | 602
entry news tokyo sp 52.TS | news tokyo sp 52.TS -> news/Tokyo/news tokyo sp 52.TS | Broadcast | 601
entry ニュース特集 TOKYO 第2話 53.TXT | a/ニュース特集 TOKYO 第2話 53.TXT -> 特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | 301
entry ドキュメント 第2話 54.m2ts | ドキュメント 第2話 54.m2ts -> ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | 101
entry x:y 名古屋 SP 55.ts | a/x:y 名古屋 SP 55.ts -> x_y_z/x:y 名古屋 SP 55.ts | Broadcast | 600
entry ドキュメント 名古屋 56 | a/ドキュメント 名古屋 56 -> ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | 501
entry ニュース SAPPORO 57.TS | 日本語フォルダ/ニュース SAPPORO 57.TS -> 該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | 302
entry ニュース特集 OSAKA EP1 58.M2TS | c/ニュース特集 OSAKA EP1 58.M2TS -> 特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | 302
entry news Tokyo Tower a_b 59.txt | c/news Tokyo Tower a_b 59.txt -> news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | 400
entry x:y 名古屋 ep10 60.ts | x:y 名古屋 ep10 60.ts -> ABC group/x:y 名古屋 ep10 60.ts | Broadcast | 200
entry X:Y KYOTO EP10 61 | 日本語フォルダ/X:Y KYOTO EP10 61 -> ABC group/X:Y KYOTO EP10 61 | Broadcast | 600
entry news 62.mp4 | a/news 62.mp4 -> news/その他_ニュース/news 62.mp4 | Broadcast | 201
entry PLAIN NOWHERE 63.TS | a/b/PLAIN NOWHERE 63.TS -> 該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | 0
entry ＡＢＣ OSAKA EP10 64.M2TS | c/ＡＢＣ OSAKA EP10 64.M2TS -> ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | 2
entry ドキュメント 65 | c/ドキュメント 65 -> ドキュメント/該当なし/ドキュメント 65 | Recent | 600
entry x:y ep10 66.ts | a/x:y ep10 66.ts -> ABC group/x:y ep10 66.ts | Broadcast | 602
entry anime nowhere 第2話 67.ts | 日本語フォルダ/anime nowhere 第2話 67.ts -> 該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | 102
entry NEWS 東京 EP1 68.TS | a/b/NEWS 東京 EP1 68.TS -> news/ep1/NEWS 東京 EP1 68.TS | Broadcast | 101
entry Movie tokyo 69.txt | a/b/Movie tokyo 69.txt -> y/該当なし/Movie tokyo 69.txt | Late | 301
entry DRAMA 名古屋 ep1 70.TS | a/DRAMA 名古屋 ep1 70.TS -> ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | 600
entry ニュース特集 東京 EP10 71 | ニュース特集 東京 EP10 71 -> 特集/ニュース特集 東京 EP10 71 | Broadcast | 0
entry İstanbul Tokyo Tower ep1 72.mp4 | İstanbul Tokyo Tower ep1 72.mp4 -> ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | 301
entry ABC OSAKA 73.M2TS | ABC OSAKA 73.M2TS -> ABC group/ABC OSAKA 73.M2TS | Broadcast | 101
entry ニュース特集 sapporo 74.m2ts | c/ニュース特集 sapporo 74.m2ts -> 特集/ニュース特集 sapporo 74.m2ts | Broadcast | 102
entry nothing Osaka SP 75 | a/b/nothing Osaka SP 75 -> 該当なし_全体/nothing Osaka SP 75 | (未一致) | 501
entry ABC OSAKA A_B 76.M2TS | 日本語フォルダ/ABC OSAKA A_B 76.M2TS -> ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | 600
entry ドキュメント kyoto a_b 77.mp4 | ドキュメント kyoto a_b 77.mp4 -> 京都/ドキュメント kyoto a_b 77.mp4 | Recent | 501
entry DRAMA tokyo sp 78.txt | a/b/DRAMA tokyo sp 78.txt -> ドラマ/DRAMA tokyo sp 78.txt | Broadcast | 1
entry sport Osaka 79.TS | c/sport Osaka 79.TS -> osaka/Osaka/sport Osaka 79.TS | TS only | 202
entry ドキュメント fukuoka a_b 80.m2ts | 日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | 602
entry PLAIN A_B 81.TS | a/PLAIN A_B 81.TS -> 該当なし_全体/PLAIN A_B 81.TS | (未一致) | 402
entry ニュース 東京 82.M2TS | ニュース 東京 82.M2TS -> ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | 2
entry abc 東京 83.TS | a/b/abc 東京 83.TS -> ABC group/abc 東京 83.TS | Broadcast | 100
entry ドキュメント nowhere 84.m2ts | 日本語フォルダ/ドキュメント nowhere 84.m2ts -> ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | 300
entry DRAMA NOWHERE SP 85.TS | c/DRAMA NOWHERE SP 85.TS -> ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | 500
entry Movie fukuoka ep1 86.TS | Movie fukuoka ep1 86.TS -> ABC group/Movie fukuoka ep1 86.TS | Broadcast | 100
entry 映画 fukuoka ep1 87 | 映画 fukuoka ep1 87 -> ABC group/映画 fukuoka ep1 87 | Broadcast | 401
entry ニュース KYOTO EP10 88 | a/b/ニュース KYOTO EP10 88 -> ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | 500
entry ニュース Tokyo Tower 89.mp4 | a/ニュース Tokyo Tower 89.mp4 -> ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | 101
entry abc nowhere SP 90.txt | c/abc nowhere SP 90.txt -> ABC group/abc nowhere SP 90.txt | Broadcast | 500
entry 映画 nowhere 第2話 91 | 日本語フォルダ/映画 nowhere 第2話 91 -> 該当なし_全体/映画 nowhere 第2話 91 | (未一致) | 102
entry ドキュメント SAPPORO 第2話 92.MP4 | ドキュメント SAPPORO 第2話 92.MP4 -> ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | 2
entry NOTHING 名古屋 第2話 93.TXT | a/b/NOTHING 名古屋 第2話 93.TXT -> 中部/NOTHING 名古屋 第2話 93.TXT | Late | 601
entry Movie Osaka ep1 94.mp4 | c/Movie Osaka ep1 94.mp4 -> ABC group/Movie Osaka ep1 94.mp4 | Broadcast | 601
entry abc kyoto sp 95.m2ts | c/abc kyoto sp 95.m2ts -> ABC group/abc kyoto sp 95.m2ts | Broadcast | 400
entry ニュース特集 kyoto 96.ts | a/b/ニュース特集 kyoto 96.ts -> 特集/ニュース特集 kyoto 96.ts | Broadcast | 201
entry nothing 名古屋 ep1 97 | a/nothing 名古屋 ep1 97 -> ABC group/nothing 名古屋 ep1 97 | Broadcast | 102
entry anime fukuoka 98.m2ts | anime fukuoka 98.m2ts -> 福岡/anime fukuoka 98.m2ts | Created | 202
entry ＡＢＣ sapporo SP 99 | c/ＡＢＣ sapporo SP 99 -> 該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | 101
entry x:y tokyo ep1 100 | x:y tokyo ep1 100 -> ABC group/x:y tokyo ep1 100 | Broadcast | 200
entry anime sapporo ep10 101.ts | 日本語フォルダ/anime sapporo ep10 101.ts -> ABC group/anime sapporo ep10 101.ts | Broadcast | 500
entry nothing 第2話 102 | c/nothing 第2話 102 -> 該当なし_全体/nothing 第2話 102 | (未一致) | 0
entry sport 東京 103.TS | a/b/sport 東京 103.TS -> 東京/sport 東京 103.TS | Late | 401
entry ニュース特集 kyoto sp 104.TS | a/ニュース特集 kyoto sp 104.TS -> 特集/ニュース特集 kyoto sp 104.TS | Broadcast | 1
entry 映画 SAPPORO 第2話 105.M2TS | 映画 SAPPORO 第2話 105.M2TS -> 該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | 301
entry ABC 名古屋 A_B 106.M2TS | c/ABC 名古屋 A_B 106.M2TS -> ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | 102
entry news 第2話 107.ts | news 第2話 107.ts -> news/その他_ニュース/news 第2話 107.ts | Broadcast | 202
entry plain fukuoka ep1 108.m2ts | 日本語フォルダ/plain fukuoka ep1 108.m2ts -> ABC group/plain fukuoka ep1 108.m2ts | Broadcast | 1
entry DRAMA sapporo SP 109.ts | 日本語フォルダ/DRAMA sapporo SP 109.ts -> ドラマ/DRAMA sapporo SP 109.ts | Broadcast | 402
entry ANIME 名古屋 110.TS | a/b/ANIME 名古屋 110.TS -> 中部/ANIME 名古屋 110.TS | Late | 402
entry Movie fukuoka 111.mp4 | Movie fukuoka 111.mp4 -> 福岡/Movie fukuoka 111.mp4 | Created | 202
entry 映画 Tokyo Tower ep1 112.mp4 | 映画 Tokyo Tower ep1 112.mp4 -> ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | 300
entry nothing fukuoka ep10 113.mp4 | a/nothing fukuoka ep10 113.mp4 -> ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | 402
entry ドキュメント 名古屋 SP 114.m2ts | 日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | 1
entry PLAIN NOWHERE SP 115.M2TS | 日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | 400
entry DRAMA FUKUOKA SP 116 | 日本語フォルダ/DRAMA FUKUOKA SP 116 -> ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | 102
entry SPORT TOKYO TOWER 117.M2TS | c/SPORT TOKYO TOWER 117.M2TS -> TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | 502
entry X:Y FUKUOKA SP 118.MP4 | 日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | 402
entry ANIME SAPPORO 119.MP4 | ANIME SAPPORO 119.MP4 -> 該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | 502
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
== entries listed with local paths
ok=1 message=振り分け計画 120 件を生成しました。
entry ANIME SAPPORO SP 0.TXT | a/b/ANIME SAPPORO SP 0.TXT -> 該当なし_全体/ANIME SAPPORO SP 0.TXT | (未一致) | 401
entry drama a_b 1.TS | 日本語フォルダ/drama a_b 1.TS -> ドラマ/drama a_b 1.TS | Broadcast | 301
entry ニュース tokyo ep10 2.TS | a/b/ニュース tokyo ep10 2.TS -> ニュース/Tokyo/ニュース tokyo ep10 2.TS | Broadcast | 302
entry ニュース OSAKA SP 3.M2TS | 日本語フォルダ/ニュース OSAKA SP 3.M2TS -> ニュース/Osaka/ニュース OSAKA SP 3.M2TS | Broadcast | 101
entry ドキュメント sapporo ep10 4.mp4 | a/b/ドキュメント sapporo ep10 4.mp4 -> ABC group/ドキュメント sapporo ep10 4.mp4 | Broadcast | 302
entry abc nowhere ep1 5.TS | a/b/abc nowhere ep1 5.TS -> ABC group/abc nowhere ep1 5.TS | Broadcast | 302
entry drama Osaka 第2話 6.ts | c/drama Osaka 第2話 6.ts -> ドラマ/drama Osaka 第2話 6.ts | Broadcast | 300
entry 映画 東京 EP10 7.M2TS | 日本語フォルダ/映画 東京 EP10 7.M2TS -> ABC group/映画 東京 EP10 7.M2TS | Broadcast | 602
entry nothing Osaka SP 8.txt | 日本語フォルダ/nothing Osaka SP 8.txt -> 該当なし_全体/nothing Osaka SP 8.txt | (未一致) | 601
entry nothing kyoto sp 9.m2ts | c/nothing kyoto sp 9.m2ts -> 京都/nothing kyoto sp 9.m2ts | Recent | 1
entry ＡＢＣ Osaka 10.txt | ＡＢＣ Osaka 10.txt -> 該当なし_全体/ＡＢＣ Osaka 10.txt | (未一致) | 601
entry NOTHING TOKYO TOWER EP10 11.MP4 | 日本語フォルダ/NOTHING TOKYO TOWER EP10 11.MP4 -> ABC group/NOTHING TOKYO TOWER EP10 11.MP4 | Broadcast | 302
entry sport ep1 12.ts | c/sport ep1 12.ts -> ABC group/sport ep1 12.ts | Broadcast | 201
entry drama 東京 ep1 13.TS | a/drama 東京 ep1 13.TS -> ドラマ/drama 東京 ep1 13.TS | Broadcast | 502
entry ABC TOKYO EP10 14.M2TS | a/ABC TOKYO EP10 14.M2TS -> ABC group/ABC TOKYO EP10 14.M2TS | Broadcast | 601
entry ＡＢＣ Osaka a_b 15.txt | ＡＢＣ Osaka a_b 15.txt -> 該当なし_全体/ＡＢＣ Osaka a_b 15.txt | (未一致) | 601
entry ドキュメント fukuoka 16.mp4 | c/ドキュメント fukuoka 16.mp4 -> ドキュメント/該当なし/ドキュメント fukuoka 16.mp4 | Recent | 600
entry x:y sapporo SP 17 | a/b/x:y sapporo SP 17 -> x_y_z/x:y sapporo SP 17 | Broadcast | 300
entry nothing 東京 ep1 18 | 日本語フォルダ/nothing 東京 ep1 18 -> ABC group/nothing 東京 ep1 18 | Broadcast | 200
entry plain Tokyo Tower 19.m2ts | c/plain Tokyo Tower 19.m2ts -> TS東京/plain Tokyo Tower 19.m2ts | TS only | 200
entry x:y nowhere ep10 20.txt | c/x:y nowhere ep10 20.txt -> ABC group/x:y nowhere ep10 20.txt | Broadcast | 1
entry ニュース特集 fukuoka a_b 21.ts | a/b/ニュース特集 fukuoka a_b 21.ts -> 特集/ニュース特集 fukuoka a_b 21.ts | Broadcast | 500
entry sport tokyo ep1 22.TS | a/sport tokyo ep1 22.TS -> ABC group/sport tokyo ep1 22.TS | Broadcast | 302
entry x:y Osaka 23 | c/x:y Osaka 23 -> x_y_z/x:y Osaka 23 | Broadcast | 200
entry drama sapporo ep1 24.ts | a/drama sapporo ep1 24.ts -> ドラマ/drama sapporo ep1 24.ts | Broadcast | 201
entry 映画 SAPPORO 第2話 25.M2TS | a/b/映画 SAPPORO 第2話 25.M2TS -> 該当なし_全体/映画 SAPPORO 第2話 25.M2TS | (未一致) | 0
entry ANIME OSAKA SP 26 | ANIME OSAKA SP 26 -> 該当なし_全体/ANIME OSAKA SP 26 | (未一致) | 500
entry ABC TOKYO 27.TS | a/b/ABC TOKYO 27.TS -> ABC group/ABC TOKYO 27.TS | Broadcast | 600
entry abc Osaka a_b 28.m2ts | a/abc Osaka a_b 28.m2ts -> ABC group/abc Osaka a_b 28.m2ts | Broadcast | 201
entry abc tokyo ep10 29.m2ts | c/abc tokyo ep10 29.m2ts -> ABC group/abc tokyo ep10 29.m2ts | Broadcast | 600
entry ニュース特集 kyoto sp 30.txt | ニュース特集 kyoto sp 30.txt -> 特集/ニュース特集 kyoto sp 30.txt | Broadcast | 202
entry ABC 名古屋 第2話 31.M2TS | 日本語フォルダ/ABC 名古屋 第2話 31.M2TS -> ABC group/ABC 名古屋 第2話 31.M2TS | Broadcast | 500
entry MOVIE 名古屋 第2話 32.MP4 | a/b/MOVIE 名古屋 第2話 32.MP4 -> movie/MOVIE 名古屋 第2話 32.MP4 | Legacy | 502
entry plain 東京 第2話 33.m2ts | plain 東京 第2話 33.m2ts -> 東京/plain 東京 第2話 33.m2ts | Late | 300
entry 映画 tokyo ep1 34.m2ts | 映画 tokyo ep1 34.m2ts -> ABC group/映画 tokyo ep1 34.m2ts | Broadcast | 0
entry plain sapporo a_b 35.mp4 | plain sapporo a_b 35.mp4 -> 該当なし_全体/plain sapporo a_b 35.mp4 | (未一致) | 0
entry ドキュメント TOKYO A_B 36.TS | 日本語フォルダ/ドキュメント TOKYO A_B 36.TS -> TS東京/ドキュメント TOKYO A_B 36.TS | TS only | 101
entry 映画 tokyo ep1 37.txt | a/b/映画 tokyo ep1 37.txt -> ABC group/映画 tokyo ep1 37.txt | Broadcast | 300
entry ドキュメント kyoto a_b 38.m2ts | a/ドキュメント kyoto a_b 38.m2ts -> 京都/ドキュメント kyoto a_b 38.m2ts | Recent | 101
entry İSTANBUL TOKYO SP 39.TS | 日本語フォルダ/İSTANBUL TOKYO SP 39.TS -> TS東京/İSTANBUL TOKYO SP 39.TS | TS only | 2
entry ニュース特集 nowhere ep1 40.ts | a/b/ニュース特集 nowhere ep1 40.ts -> 特集/ニュース特集 nowhere ep1 40.ts | Broadcast | 300
entry plain kyoto sp 41.TS | plain kyoto sp 41.TS -> 京都/plain kyoto sp 41.TS | Recent | 202
entry drama tokyo 42.mp4 | a/drama tokyo 42.mp4 -> ドラマ/drama tokyo 42.mp4 | Broadcast | 401
entry drama Osaka 第2話 43.m2ts | c/drama Osaka 第2話 43.m2ts -> ドラマ/drama Osaka 第2話 43.m2ts | Broadcast | 2
entry anime Tokyo Tower 第2話 44.txt | a/anime Tokyo Tower 第2話 44.txt -> y/第2話/anime Tokyo Tower 第2話 44.txt | Late | 100
entry ニュース特集 kyoto ep1 45.TS | a/b/ニュース特集 kyoto ep1 45.TS -> 特集/ニュース特集 kyoto ep1 45.TS | Broadcast | 302
entry plain Osaka ep10 46 | a/b/plain Osaka ep10 46 -> ABC group/plain Osaka ep10 46 | Broadcast | 502
entry ドキュメント Osaka 第2話 47.ts | 日本語フォルダ/ドキュメント Osaka 第2話 47.ts -> osaka/Osaka/ドキュメント Osaka 第2話 47.ts | TS only | 100
entry Movie fukuoka 48.TS | Movie fukuoka 48.TS -> 福岡/Movie fukuoka 48.TS | Created | 1
entry DRAMA Osaka SP 49.TS | c/DRAMA Osaka SP 49.TS -> ドラマ/DRAMA Osaka SP 49.TS | Broadcast | 200
entry NEWS NOWHERE EP10 50.TXT | a/b/NEWS NOWHERE EP10 50.TXT -> news/ep10/NEWS NOWHERE EP10 50.TXT | Broadcast | 602
entry DRAMA 名古屋 sp 51.txt | a/DRAMA 名古屋 sp 51.txt -> ドラマ/DRAMA 名古屋 sp 51.txt | Broadcast | 602
entry news tokyo sp 52.TS | news tokyo sp 52.TS -> news/Tokyo/news tokyo sp 52.TS | Broadcast | 601
entry ニュース特集 TOKYO 第2話 53.TXT | a/ニュース特集 TOKYO 第2話 53.TXT -> 特集/ニュース特集 TOKYO 第2話 53.TXT | Broadcast | 301
entry ドキュメント 第2話 54.m2ts | ドキュメント 第2話 54.m2ts -> ドキュメント/該当なし/ドキュメント 第2話 54.m2ts | Recent | 101
entry x:y 名古屋 SP 55.ts | a/x:y 名古屋 SP 55.ts -> x_y_z/x:y 名古屋 SP 55.ts | Broadcast | 600
entry ドキュメント 名古屋 56 | a/ドキュメント 名古屋 56 -> ドキュメント/該当なし/ドキュメント 名古屋 56 | Recent | 501
entry ニュース SAPPORO 57.TS | 日本語フォルダ/ニュース SAPPORO 57.TS -> 該当なし_全体/ニュース SAPPORO 57.TS | (未一致) | 302
entry ニュース特集 OSAKA EP1 58.M2TS | c/ニュース特集 OSAKA EP1 58.M2TS -> 特集/ニュース特集 OSAKA EP1 58.M2TS | Broadcast | 302
entry news Tokyo Tower a_b 59.txt | c/news Tokyo Tower a_b 59.txt -> news/Tokyo/news Tokyo Tower a_b 59.txt | Broadcast | 400
entry x:y 名古屋 ep10 60.ts | x:y 名古屋 ep10 60.ts -> ABC group/x:y 名古屋 ep10 60.ts | Broadcast | 200
entry X:Y KYOTO EP10 61 | 日本語フォルダ/X:Y KYOTO EP10 61 -> ABC group/X:Y KYOTO EP10 61 | Broadcast | 600
entry news 62.mp4 | a/news 62.mp4 -> news/その他_ニュース/news 62.mp4 | Broadcast | 201
entry PLAIN NOWHERE 63.TS | a/b/PLAIN NOWHERE 63.TS -> 該当なし_全体/PLAIN NOWHERE 63.TS | (未一致) | 0
entry ＡＢＣ OSAKA EP10 64.M2TS | c/ＡＢＣ OSAKA EP10 64.M2TS -> ABC group/ＡＢＣ OSAKA EP10 64.M2TS | Broadcast | 2
entry ドキュメント 65 | c/ドキュメント 65 -> ドキュメント/該当なし/ドキュメント 65 | Recent | 600
entry x:y ep10 66.ts | a/x:y ep10 66.ts -> ABC group/x:y ep10 66.ts | Broadcast | 602
entry anime nowhere 第2話 67.ts | 日本語フォルダ/anime nowhere 第2話 67.ts -> 該当なし_全体/anime nowhere 第2話 67.ts | (未一致) | 102
entry NEWS 東京 EP1 68.TS | a/b/NEWS 東京 EP1 68.TS -> news/ep1/NEWS 東京 EP1 68.TS | Broadcast | 101
entry Movie tokyo 69.txt | a/b/Movie tokyo 69.txt -> y/該当なし/Movie tokyo 69.txt | Late | 301
entry DRAMA 名古屋 ep1 70.TS | a/DRAMA 名古屋 ep1 70.TS -> ドラマ/DRAMA 名古屋 ep1 70.TS | Broadcast | 600
entry ニュース特集 東京 EP10 71 | ニュース特集 東京 EP10 71 -> 特集/ニュース特集 東京 EP10 71 | Broadcast | 0
entry İstanbul Tokyo Tower ep1 72.mp4 | İstanbul Tokyo Tower ep1 72.mp4 -> ABC group/İstanbul Tokyo Tower ep1 72.mp4 | Broadcast | 301
entry ABC OSAKA 73.M2TS | ABC OSAKA 73.M2TS -> ABC group/ABC OSAKA 73.M2TS | Broadcast | 101
entry ニュース特集 sapporo 74.m2ts | c/ニュース特集 sapporo 74.m2ts -> 特集/ニュース特集 sapporo 74.m2ts | Broadcast | 102
entry nothing Osaka SP 75 | a/b/nothing Osaka SP 75 -> 該当なし_全体/nothing Osaka SP 75 | (未一致) | 501
entry ABC OSAKA A_B 76.M2TS | 日本語フォルダ/ABC OSAKA A_B 76.M2TS -> ABC group/ABC OSAKA A_B 76.M2TS | Broadcast | 600
entry ドキュメント kyoto a_b 77.mp4 | ドキュメント kyoto a_b 77.mp4 -> 京都/ドキュメント kyoto a_b 77.mp4 | Recent | 501
entry DRAMA tokyo sp 78.txt | a/b/DRAMA tokyo sp 78.txt -> ドラマ/DRAMA tokyo sp 78.txt | Broadcast | 1
entry sport Osaka 79.TS | c/sport Osaka 79.TS -> osaka/Osaka/sport Osaka 79.TS | TS only | 202
entry ドキュメント fukuoka a_b 80.m2ts | 日本語フォルダ/ドキュメント fukuoka a_b 80.m2ts -> ドキュメント/該当なし/ドキュメント fukuoka a_b 80.m2ts | Recent | 602
entry PLAIN A_B 81.TS | a/PLAIN A_B 81.TS -> 該当なし_全体/PLAIN A_B 81.TS | (未一致) | 402
entry ニュース 東京 82.M2TS | ニュース 東京 82.M2TS -> ニュース/Tokyo/ニュース 東京 82.M2TS | Broadcast | 2
entry abc 東京 83.TS | a/b/abc 東京 83.TS -> ABC group/abc 東京 83.TS | Broadcast | 100
entry ドキュメント nowhere 84.m2ts | 日本語フォルダ/ドキュメント nowhere 84.m2ts -> ドキュメント/該当なし/ドキュメント nowhere 84.m2ts | Recent | 300
entry DRAMA NOWHERE SP 85.TS | c/DRAMA NOWHERE SP 85.TS -> ドラマ/DRAMA NOWHERE SP 85.TS | Broadcast | 500
entry Movie fukuoka ep1 86.TS | Movie fukuoka ep1 86.TS -> ABC group/Movie fukuoka ep1 86.TS | Broadcast | 100
entry 映画 fukuoka ep1 87 | 映画 fukuoka ep1 87 -> ABC group/映画 fukuoka ep1 87 | Broadcast | 401
entry ニュース KYOTO EP10 88 | a/b/ニュース KYOTO EP10 88 -> ニュース/Kyoto_Old/ニュース KYOTO EP10 88 | Broadcast | 500
entry ニュース Tokyo Tower 89.mp4 | a/ニュース Tokyo Tower 89.mp4 -> ニュース/Tower/ニュース Tokyo Tower 89.mp4 | Broadcast | 101
entry abc nowhere SP 90.txt | c/abc nowhere SP 90.txt -> ABC group/abc nowhere SP 90.txt | Broadcast | 500
entry 映画 nowhere 第2話 91 | 日本語フォルダ/映画 nowhere 第2話 91 -> 該当なし_全体/映画 nowhere 第2話 91 | (未一致) | 102
entry ドキュメント SAPPORO 第2話 92.MP4 | ドキュメント SAPPORO 第2話 92.MP4 -> ドキュメント/該当なし/ドキュメント SAPPORO 第2話 92.MP4 | Recent | 2
entry NOTHING 名古屋 第2話 93.TXT | a/b/NOTHING 名古屋 第2話 93.TXT -> 中部/NOTHING 名古屋 第2話 93.TXT | Late | 601
entry Movie Osaka ep1 94.mp4 | c/Movie Osaka ep1 94.mp4 -> ABC group/Movie Osaka ep1 94.mp4 | Broadcast | 601
entry abc kyoto sp 95.m2ts | c/abc kyoto sp 95.m2ts -> ABC group/abc kyoto sp 95.m2ts | Broadcast | 400
entry ニュース特集 kyoto 96.ts | a/b/ニュース特集 kyoto 96.ts -> 特集/ニュース特集 kyoto 96.ts | Broadcast | 201
entry nothing 名古屋 ep1 97 | a/nothing 名古屋 ep1 97 -> ABC group/nothing 名古屋 ep1 97 | Broadcast | 102
entry anime fukuoka 98.m2ts | anime fukuoka 98.m2ts -> 福岡/anime fukuoka 98.m2ts | Created | 202
entry ＡＢＣ sapporo SP 99 | c/ＡＢＣ sapporo SP 99 -> 該当なし_全体/ＡＢＣ sapporo SP 99 | (未一致) | 101
entry x:y tokyo ep1 100 | x:y tokyo ep1 100 -> ABC group/x:y tokyo ep1 100 | Broadcast | 200
entry anime sapporo ep10 101.ts | 日本語フォルダ/anime sapporo ep10 101.ts -> ABC group/anime sapporo ep10 101.ts | Broadcast | 500
entry nothing 第2話 102 | c/nothing 第2話 102 -> 該当なし_全体/nothing 第2話 102 | (未一致) | 0
entry sport 東京 103.TS | a/b/sport 東京 103.TS -> 東京/sport 東京 103.TS | Late | 401
entry ニュース特集 kyoto sp 104.TS | a/ニュース特集 kyoto sp 104.TS -> 特集/ニュース特集 kyoto sp 104.TS | Broadcast | 1
entry 映画 SAPPORO 第2話 105.M2TS | 映画 SAPPORO 第2話 105.M2TS -> 該当なし_全体/映画 SAPPORO 第2話 105.M2TS | (未一致) | 301
entry ABC 名古屋 A_B 106.M2TS | c/ABC 名古屋 A_B 106.M2TS -> ABC group/ABC 名古屋 A_B 106.M2TS | Broadcast | 102
entry news 第2話 107.ts | news 第2話 107.ts -> news/その他_ニュース/news 第2話 107.ts | Broadcast | 202
entry plain fukuoka ep1 108.m2ts | 日本語フォルダ/plain fukuoka ep1 108.m2ts -> ABC group/plain fukuoka ep1 108.m2ts | Broadcast | 1
entry DRAMA sapporo SP 109.ts | 日本語フォルダ/DRAMA sapporo SP 109.ts -> ドラマ/DRAMA sapporo SP 109.ts | Broadcast | 402
entry ANIME 名古屋 110.TS | a/b/ANIME 名古屋 110.TS -> 中部/ANIME 名古屋 110.TS | Late | 402
entry Movie fukuoka 111.mp4 | Movie fukuoka 111.mp4 -> 福岡/Movie fukuoka 111.mp4 | Created | 202
entry 映画 Tokyo Tower ep1 112.mp4 | 映画 Tokyo Tower ep1 112.mp4 -> ABC group/映画 Tokyo Tower ep1 112.mp4 | Broadcast | 300
entry nothing fukuoka ep10 113.mp4 | a/nothing fukuoka ep10 113.mp4 -> ABC group/nothing fukuoka ep10 113.mp4 | Broadcast | 402
entry ドキュメント 名古屋 SP 114.m2ts | 日本語フォルダ/ドキュメント 名古屋 SP 114.m2ts -> ドキュメント/SP/ドキュメント 名古屋 SP 114.m2ts | Recent | 1
entry PLAIN NOWHERE SP 115.M2TS | 日本語フォルダ/PLAIN NOWHERE SP 115.M2TS -> Old plain/PLAIN NOWHERE SP 115.M2TS | Recent | 400
entry DRAMA FUKUOKA SP 116 | 日本語フォルダ/DRAMA FUKUOKA SP 116 -> ドラマ/DRAMA FUKUOKA SP 116 | Broadcast | 102
entry SPORT TOKYO TOWER 117.M2TS | c/SPORT TOKYO TOWER 117.M2TS -> TS東京/SPORT TOKYO TOWER 117.M2TS | TS only | 502
entry X:Y FUKUOKA SP 118.MP4 | 日本語フォルダ/X:Y FUKUOKA SP 118.MP4 -> x_y_z/X:Y FUKUOKA SP 118.MP4 | Broadcast | 402
entry ANIME SAPPORO 119.MP4 | ANIME SAPPORO 119.MP4 -> 該当なし_全体/ANIME SAPPORO 119.MP4 | (未一致) | 502
log [Sort] Dictionary folder empty: file=ドキュメント SAPPORO 第2話 92.MP4 dictionary=cities-name
log [Sort] Dictionary folder empty: file=ニュース SAPPORO 57.TS dictionary=cities-name
log [Sort] Dictionary id empty: file=SPORT TOKYO TOWER 117.M2TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport Osaka 79.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport ep1 12.ts rule=Broadcast
log [Sort] Dictionary id empty: file=sport tokyo ep1 22.TS rule=Broadcast
log [Sort] Dictionary id empty: file=sport 東京 103.TS rule=Broadcast
log [Sort] Dictionary matched: file=sport Osaka 79.TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ドキュメント Osaka 第2話 47.ts dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース KYOTO EP10 88 dictionary=cities-name entry=Kyoto:Old keyword=KYOTO
log [Sort] Dictionary matched: file=ニュース OSAKA SP 3.M2TS dictionary=cities-name entry=Osaka keyword=osaka
log [Sort] Dictionary matched: file=ニュース Tokyo Tower 89.mp4 dictionary=cities-name entry=Tower keyword=tokyo tower
log [Sort] Dictionary matched: file=ニュース tokyo ep10 2.TS dictionary=cities-name entry=Tokyo keyword=tokyo
log [Sort] Dictionary matched: file=ニュース 東京 82.M2TS dictionary=cities-name entry=Tokyo keyword=東京
log [Sort] Dictionary missing: file=ANIME OSAKA SP 26 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO 119.MP4 dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME SAPPORO SP 0.TXT dictionaryId=gone
log [Sort] Dictionary missing: file=ANIME 名古屋 110.TS dictionaryId=gone
log [Sort] Dictionary missing: file=anime Tokyo Tower 第2話 44.txt dictionaryId=gone
log [Sort] Dictionary missing: file=anime fukuoka 98.m2ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime nowhere 第2話 67.ts dictionaryId=gone
log [Sort] Dictionary missing: file=anime sapporo ep10 101.ts dictionaryId=gone
)PLANS";
