// The listening part's own texts, in the page's two languages; the page's
// language is its <html lang>, which the page's language switch sets.
const TEXTS = {
  en: {
    heading: 'Listen',
    hint: 'The song as played, on this computer. Switch between the original and the changed song at any bar.',
    nothing: 'Choose a song, or run or compare one, to listen to it here.',
    play: 'Play',
    pause: 'Pause',
    stop: 'Stop',
    position: 'Position',
    time: '{time} of {total}, measure {measure}',
    listenTo: 'Listen to',
    original: 'Original',
    changed: 'Changed',
    loop: 'Loop',
    sound: 'Sound',
    builtIn: 'Built-in General MIDI bank',
    loading: 'Starting the synthesizer…',
    failed: 'swaygen-midi could not read {reason}, so it cannot be played.',
    playingWith: 'Playing with: {bank}.',
    yourSoundFont: 'Your SoundFont: {name}',
    midiPort: '{name}',
    soundFontFile: 'Your SoundFont (.sf2, .sf3, .dls), kept in this browser',
    notASoundFont: '{name} is not a SoundFont the synthesizer can read.',
    notKept: 'This browser will not keep {name}, so it plays for this visit only and will not be remembered.',
    skipped: 'Some of the song\'s system messages could not be played and were left out.',
    view: 'The notes as played: the changed song filled, and where a note was changed, the original note outlined; click or use the arrow keys to play from there',
    keys: 'Keys: Space plays and pauses on the position and on the notes, and with nothing focused at the end of the page. On the position and the notes, ← and → move by 1 s, Page Up and Page Down by 10 s, Home and End to the start and the end.',
  },
  ja: {
    heading: '試聴',
    hint: '演奏されるとおりの曲を、このコンピューターで鳴らします。元の曲と変えた曲を、どの小節でも切り替えられます。',
    nothing: '曲を選ぶか、実行または比較すると、ここで聴けます。',
    play: '再生',
    pause: '一時停止',
    stop: '停止',
    position: '位置',
    time: '{time} / {total}、{measure} 小節目',
    listenTo: '聴く曲',
    original: '元の曲',
    changed: '変えた曲',
    loop: 'ループ',
    sound: '音源',
    builtIn: '内蔵の General MIDI 音源',
    loading: 'シンセサイザーを起動しています…',
    failed: '{reason} を swaygen-midi で読めなかったため、再生できません。',
    playingWith: '使用中の音源: {bank}',
    yourSoundFont: 'あなたの SoundFont: {name}',
    midiPort: '{name}',
    soundFontFile: 'あなたの SoundFont (.sf2, .sf3, .dls)。このブラウザーに保存されます',
    notASoundFont: '{name} はシンセサイザーが読める SoundFont ではありません。',
    notKept: 'このブラウザーは {name} を保存しないため、今回だけ使い、次回には残りません。',
    skipped: 'この曲のシステムメッセージの一部は再生できなかったため、省きました。',
    view: '演奏されるとおりのノート。変えた曲は塗りで、変わったノートの元の位置は枠で表示。クリックした位置から、または矢印キーで動かした位置から再生します',
    keys: 'キー: スペースキーは、位置とノートの上で、また何も選んでいないときはページの最後で、再生と一時停止を切り替えます。位置とノートの上では、← と → で 1 秒、Page Up と Page Down で 10 秒動き、Home と End で最初と最後に移ります。',
  },
};

export function pageLanguage() {
  return document.documentElement.lang === 'ja' ? 'ja' : 'en';
}

export function text(key, values = {}) {
  return TEXTS[pageLanguage()][key].replace(/\{(\w+)\}/g, (_, name) => String(values[name]));
}

// Calls relabel() whenever the page's language changes.
export function onLanguageChange(relabel) {
  new MutationObserver(relabel).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
}

// Seconds as m:ss.
export function clock(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
