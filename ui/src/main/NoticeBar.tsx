import { tLocal } from "../i18n";
import { Icon } from "../shared/Icon";
import { Tip } from "../shared/Tip";
import { content } from "../stores/content";

export function NoticeBar() {
  const text = tLocal(content.value?.notice).trim();
  if (text === "") return null;
  return (
    <div class="notice ink strip" role="status" data-testid="notice">
      <span class="notice-mark">
        <Icon name="shield" size={16} />
      </span>
      <Tip text={text} onlyWhenCut>
        <span class="notice-text cut">{text}</span>
      </Tip>
    </div>
  );
}
