// What a view's place shows while its module loads.
export function ViewPlaceholder({ text }: { text: string }) {
  return (
    <p className="view-placeholder" role="status">
      {text}
    </p>
  );
}
