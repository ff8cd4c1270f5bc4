import { genreLabel } from '../collection/genres.js';
import { T } from '../texts.js';
import { picture } from './CassetteTile.jsx';
import { useFocusTrap } from './useFocusTrap.js';
import './FusionPopup.css';

// Shown after a jam of two fusing genres; the button, a click outside the
// card and Escape all claim the new cassette.
export function FusionPopup({ fusion, onClaim }) {
  const { rule, cassette } = fusion;
  const trap = useFocusTrap(onClaim);
  return (
    <div className="layer fusion-layer" onClick={onClaim} data-overlay="fusion">
      <div className="card fusion-card" role="dialog" aria-modal="true" ref={trap} onClick={(e) => e.stopPropagation()}>
        <div className="eyebrow cyan">{T.fusion.eyebrow}</div>
        <div className="fusion-genres">
          <span>{genreLabel(rule.pair[0])}</span>
          <span className="times">{T.fusion.times}</span>
          <span>{genreLabel(rule.pair[1])}</span>
        </div>
        <img className="fusion-cover" src={picture(cassette.cover)} alt="" style={{ '--glow': rule.colorway }} />
        <p>
          {T.fusion.textBefore}
          <strong>{cassette.name}</strong>
          {T.fusion.textMiddle}
          {T.tabs.vault}
          {T.fusion.textAfter}
        </p>
        <button type="button" className="btn cyan" onClick={onClaim}>
          {T.fusion.addTo}
          {T.tabs.vault}
        </button>
      </div>
    </div>
  );
}
